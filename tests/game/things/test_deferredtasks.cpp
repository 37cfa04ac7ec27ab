// Work creatures and attachments leave for later: the disappear task's order (and
// how it spares the local player's position), dropping the temporary attached
// effects, and what a new paperdoll and attached effect start with.
#include <gtest/gtest.h>

#include <string>

#include "../map/worldfixture.h"
#include "game/things/attachedeffect.h"
#include "game/things/paperdoll.h"

namespace {

using namespace world;

// Each test lets script handlers write to a Lua log, triggers some work, polls the dispatcher and
// compares the log text with what it expects. Since events() empties the log as it reads it, every
// expectation covers just what was raised after the previous read.
class DeferredTasksTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        clientbindings::registerPaperdollClass();
        // Arguments are joined with ':', a table as x/y and the rest through tostring. Counting
        // with select('#') keeps nil arguments in the text, which the length operator could lose.
        run("log = {} "
            "function note(...) local parts = {} "
            "  for i = 1, select('#', ...) do local v = select(i, ...) parts[#parts + 1] = "
            "    type(v) == 'table' and (v.x .. '/' .. v.y) or tostring(v) end "
            "  log[#log + 1] = table.concat(parts, ':') end");
    }
    void TearDown() override
    {
        // The globals hold references to the test's creatures and effects, so they are dropped
        // before the base fixture takes the world down.
        run("log = nil note = nil c = nil a = nil b = nil cc = nil d = nil");
        WorldTest::TearDown();
    }
    static void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "test");
        g_lua.protectedCall(0, 0);
    }
    static std::string events()
    {
        // Reading and resetting happen in one chunk. Entries are joined by spaces, and an empty
        // log gives an empty string.
        g_lua.loadBuffer("local s = table.concat(log, ' ') log = {} return s", "test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<std::string>();
    }
    template<typename T>
    static void setGlobal(const std::string& name, const std::shared_ptr<T>& object)
    {
        // Pushes the shared pointer itself, so handlers that a script sets on the global belong to
        // the same object the test drives from C++.
        luavalue_push(object);
        g_lua.setGlobal(name);
    }
};

TEST_F(DeferredTasksTest, DisappearingRunsItsStepsInOrderAndSparesTheLocalPlayer)
{
    auto monster = std::make_shared<Creature>(7);
    g_map.addThing(monster, Position(100, 100, 7));
    setGlobal("c", monster);
    // Inside "onDisappear" the creature is already removed and still placed.
    run("function c:onDisappear() note('disappear', self:isRemoved(), self:getPosition()) end "
        "function c:onPositionChange(new, old) note('position', tostring(new), old) end");
    // Runs what adding the monster queued and throws its events away, so the next expectations see
    // the removal alone.
    g_dispatcher.poll();
    events();
    g_map.removeThing(monster);
    EXPECT_EQ(events(), "") << "nothing before the next pass";
    g_dispatcher.poll();
    // The position is cleared after onDisappear has run: the handler still reads 100/100, then the
    // change arrives with nil as the new position and 100/100 as the old one.
    EXPECT_EQ(events(), "disappear:true:100/100 position:nil:100/100");
    EXPECT_EQ(monster->getPosition(), Position());
    EXPECT_EQ(monster->getOldPosition(), Position());

    // The local player keeps its position.
    auto player = std::make_shared<PlayerShell>(1);
    g_game.setLocalPlayer(player);
    g_map.addThing(player, Position(101, 100, 7));
    g_dispatcher.poll();
    // The cast makes setGlobal push a Creature pointer, as it did for the monster.
    setGlobal("c", std::static_pointer_cast<Creature>(player));
    run("function c:onDisappear() note('disappear', self:isRemoved(), self:getPosition()) end "
        "function c:onPositionChange(new, old) note('position', tostring(new), old) end");
    g_map.removeThing(player);
    g_dispatcher.poll();
    // No position entry follows the disappear entry here, which is how the log shows that the
    // position was not reset.
    EXPECT_EQ(events(), "disappear:true:101/100");
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_TRUE(player->isRemoved());
}

TEST_F(DeferredTasksTest, DroppingTemporaryEffectsKeepsThePermanentOnesInOrder)
{
    auto owner = std::make_shared<Creature>(7);
    g_map.addThing(owner, Position(100, 100, 7));
    setGlobal("c", owner);
    std::vector<AttachedEffectPtr> effects;
    // The third name is "cc" because "c" already holds the owner, which the onDetach handlers
    // compare with their argument.
    for (const char* name : {"a", "b", "cc", "d"}) {
        auto effect = std::make_shared<AttachedEffect>();
        setGlobal(name, effect);
        run(std::string(name) + ".onDetach = function(self, o) note('detach', '" + name + "', o == c) end");
        effects.push_back(effect);
    }
    // Permanent effects (a, cc) alternate with temporary ones (b, d), so a removal that skips an
    // element or reorders the survivors would show.
    effects[0]->setPermanent(true);
    effects[2]->setPermanent(true);
    effects[1]->setHideOwner(true);
    effects[3]->setDuration(1500);
    for (const auto& effect : effects)
        owner->attachEffect(effect);
    g_dispatcher.poll();
    EXPECT_TRUE(owner->isOwnerHidden());

    owner->dropNonPermanentEffects();
    EXPECT_EQ(owner->getAttachedEffects(), (std::vector<AttachedEffectPtr>{effects[0], effects[2]}));
    EXPECT_EQ(events(), "detach:b:true detach:d:true");
    // The hiding effect was b, one of the two dropped, so the owner must become visible again.
    EXPECT_FALSE(owner->isOwnerHidden());

    // The dropped effect's expiry finds nothing to detach; dropping again is quiet.
    drawrecording::setMillis(g_clock.millis() + 1500);
    // The clock now stands exactly d's 1500 ms further, so an expiry still queued for it would run
    // in this pass.
    g_dispatcher.poll();
    owner->dropNonPermanentEffects();
    EXPECT_EQ(events(), "");
    EXPECT_EQ(owner->getAttachedEffects().size(), 2u);
}

TEST_F(DeferredTasksTest, NewPaperdollsAndAttachedEffectsStartFromTheirDefaults)
{
    const AttachedEffect effect;
    EXPECT_EQ(effect.getId(), 0);
    EXPECT_EQ(effect.getDuration(), 0);
    EXPECT_EQ(effect.getLoop(), -1);
    EXPECT_FLOAT_EQ(effect.getSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(effect.getOpacity(), 1.0f);
    EXPECT_EQ(effect.getDrawOrder(), DrawOrder::THIRD);
    // One expectation covers five flags: it fails if any is set, without telling which.
    EXPECT_FALSE(effect.isHidingOwner() || effect.isTransform() || effect.isDisabledWalkAnimation() ||
                 effect.isPermanent() || effect.isFollowingOwner());
    EXPECT_TRUE(effect.canDrawOnUI());
    EXPECT_TRUE(effect.isSmooth());
    EXPECT_EQ(effect.getCategory(), ThingInvalidCategory);
    EXPECT_EQ(effect.getLight(), (Light{0, 215}));
    EXPECT_EQ(effect.getSize(), Size(-1, -1));
    EXPECT_EQ(effect.getDirection(), Vel::North);
    for (uint8_t d = 0; d < 8; ++d) {
        // All eight directions are read, and each must start below the owner with no offset. The
        // index is cast to int for the message, as a uint8_t would print as a character.
        const auto& entry = effect.getDirectionEntry(static_cast<Vel::Direction>(d));
        EXPECT_FALSE(entry.onTop) << int(d);
        EXPECT_EQ(entry.x, 0);
        EXPECT_EQ(entry.y, 0);
    }
    EXPECT_FALSE(effect.getBounce().isActive() || effect.getPulse().isActive() || effect.getFade().isActive());

    const Paperdoll paperdoll;
    EXPECT_EQ(paperdoll.getId(), 0);
    EXPECT_EQ(paperdoll.getAddons(), 0u);
    EXPECT_FALSE(paperdoll.isOnlyAddon());
    EXPECT_EQ(paperdoll.getPriority(), 1);
    EXPECT_EQ(paperdoll.getHeadColor() + paperdoll.getBodyColor() + paperdoll.getLegsColor() +
                  paperdoll.getFeetColor(),
              0);
    EXPECT_FLOAT_EQ(paperdoll.getSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(paperdoll.getOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(paperdoll.getSizeFactor(), 1.0f);
    EXPECT_TRUE(paperdoll.canDrawOnUI());
    EXPECT_TRUE(paperdoll.isShowOnMount());
    EXPECT_FALSE(paperdoll.isUseMountPattern());
    for (const bool mounted : {false, true}) {
        for (uint8_t d = 0; d < 4; ++d) {
            // Paperdolls keep their offsets per direction and mounted state, so 2 x 4 entries are
            // checked. Unlike attached effects, they start on top.
            const auto& entry = paperdoll.getDirectionEntry(static_cast<Vel::Direction>(d), mounted);
            EXPECT_TRUE(entry.onTop) << int(d) << mounted;
            EXPECT_EQ(entry.x, 0);
            EXPECT_EQ(entry.y, 0);
        }
    }
}

} // namespace
