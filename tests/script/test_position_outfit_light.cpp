/*
 * Checks the conversions of positions, outfits and lights between scripts and C++, along with the
 * value rules of the native types. Outfits depend on state outside themselves: the features
 * switched on in g_game decide which keys are read from a table and which are written to one. The
 * tests therefore run with the features off first and then on, and the fixture switches them off
 * again afterwards. As in other value tests, cast and pushAs carry values across, and cast also
 * checks the stack height.
 */
#include <unordered_set>

#include <lua.hpp>

#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "luatest.h"
#include "script/luavaluecasts_game.h"

namespace {

// These numbers have to match the ones the outfit conversions ask g_game for; otherwise switching
// them would change nothing in the tests.
constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureAddons = 44;
constexpr size_t FeatureWingsAurasEffectsShaders = 118;
constexpr size_t FeatureFamiliars = 123;

class GameValueTest : public LuaTest
{
protected:
    void TearDown() override
    {
        // The features are kept in g_game, which outlives the test. Left on, they would change
        // which outfit keys the next test sees.
        setOutfitFeatures(false);
        LuaTest::TearDown();
    }

    static void setOutfitFeatures(bool on)
    {
        for (size_t feature : {FeatureMounts, FeatureAddons, FeatureWingsAurasEffectsShaders, FeatureFamiliars})
            g_game.setFeature(feature, on);
    }

    // Casts a script expression; checks the cast left the stack unchanged.
    template<typename T>
    bool cast(const std::string& expression, T& value)
    {
        run("return " + expression);
        const int top = g_lua.getTop();
        // Writes into the caller's variable instead of a fresh one, so a test can also see what a
        // refused cast leaves there.
        const bool ok = luavalue_cast(-1, value);
        EXPECT_EQ(g_lua.getTop(), top) << expression;
        g_lua.setTop(0);
        return ok;
    }

    template<typename T>
    void pushAs(const std::string& name, const T& value)
    {
        EXPECT_EQ(luavalue_push(value), 1);
        g_lua.setGlobal(name);
    }

    // The sorted keys of a global table, joined by commas.
    std::string keysOf(const std::string& name)
    {
        // pairs gives no fixed order, so the keys are sorted to make the result comparable with a
        // literal list.
        return eval<std::string>("(function() local k = {} for key in pairs(" + name +
                                 ") do k[#k + 1] = key end table.sort(k) return table.concat(k, ',') end)()");
    }
};

TEST_F(GameValueTest, PositionPushGivesNilOnlyForTheInvalidPosition)
{
    pushAs("invalid", Position());
    EXPECT_TRUE(eval<bool>("invalid == nil"));
    // An x of 65535 alone does not make a position the invalid one: with other values in y and z
    // it is pushed as a table.
    pushAs("slot", Position(65535, 64, 3));
    EXPECT_EQ(eval<std::string>("slot.x .. ',' .. slot.y .. ',' .. slot.z"), "65535,64,3");
    // Not valid (floor above the highest) but still a table.
    const Position high(100, 100, 16);
    // Pins the limit that the next check depends on: with 15 as the highest floor, 16 is just
    // outside.
    EXPECT_EQ(g_gameConfig.getMapMaxZ(), 15);
    EXPECT_FALSE(high.isValid());
    pushAs("high", high);
    EXPECT_EQ(eval<int>("high.z"), 16);
}

TEST_F(GameValueTest, PositionCastNeedsATableAndKeepsTheStack)
{
    Position p;
    for (const char* refused : {"nil", "5", "'1,2,3'", "true"}) {
        EXPECT_FALSE(cast(refused, p)) << refused;
        // A refused cast leaves the variable as it was, here the default position.
        EXPECT_EQ(p, Position());
    }
    ASSERT_TRUE(cast("{}", p));
    // Missing parts read 0, which gives a valid position and not the invalid default.
    EXPECT_EQ(p, Position(0, 0, 0));
    EXPECT_TRUE(p.isValid());
    ASSERT_TRUE(cast("{x = 70000.9, y = -3, z = 256}", p));
    // x is cut to 70000 and not wrapped to 16 bits, and y keeps its sign. z is a single byte, so
    // 256 becomes 0. The result is accepted by the cast although it is not a valid position.
    EXPECT_EQ(p, Position(70000, -3, 0));
    EXPECT_FALSE(p.isValid());

    // A position argument followed by another: each parameter gets its own value.
    g_lua.bindGlobalFunction("describe", [](const Position& pos, int n) { return pos.toString() + "/" + std::to_string(n); });
    EXPECT_EQ(eval<std::string>("describe({x = 100, y = -5, z = 7}, 9)"), "100,-5,7/9");
    run("return pcall(describe, 5, 1)");
    EXPECT_NE(g_lua.popString().find("attempt to cast a 'number' lua value to 'class Position'"), std::string::npos);
}

TEST_F(GameValueTest, PositionValidityEqualityTextAndHash)
{
    EXPECT_TRUE(Position(0, 0, 15).isValid());
    EXPECT_TRUE(Position(65534, 65534, 0).isValid());
    // 65534 is the highest valid coordinate, as the line for it above shows; 65535 is already
    // outside.
    EXPECT_FALSE(Position(65535, 0, 0).isValid());
    EXPECT_FALSE(Position(-1, 0, 0).isValid());
    EXPECT_FALSE(Position().isValid());
    EXPECT_EQ(Position(100, -5, 7).toString(), "100,-5,7");
    EXPECT_EQ(fmt::format("{}", Position(1, 2, 3)), "1,2,3");
    EXPECT_NE(Position(1, 2, 3), Position(1, 2, 4));
    // The repeated position has to be recognised by both the hash and the comparison, which leaves
    // two entries.
    std::unordered_set<Position, Position::Hasher> set{Position(1, 2, 3), Position(1, 2, 3), Position(2, 1, 3)};
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(GameValueTest, OutfitColorPalette)
{
    struct Case
    {
        int index;
        uint8_t r, g, b;
    };
    // Indexes 0, 19 and 114 are greys growing darker, and 132 is the last colour. Anything outside
    // 0 to 132, such as 133, 200 or -1, gives white instead of reading past the palette.
    const Case cases[] = {{0, 255, 255, 255},  {133, 255, 255, 255}, {19, 218, 218, 218}, {114, 36, 36, 36},
                          {1, 255, 212, 191},  {9, 191, 255, 255},   {77, 255, 85, 0},    {86, 0, 169, 255},
                          {132, 127, 0, 0},    {200, 255, 255, 255}, {-1, 255, 255, 255}};
    for (const auto& c : cases) {
        const Color color = getOutfitColor(c.index);
        EXPECT_EQ(color.rgba(), Color(c.r, c.g, c.b, 255).rgba()) << c.index;
        EXPECT_FLOAT_EQ(color.aF(), 1.0f);
    }
}

TEST_F(GameValueTest, OutfitCastFollowsTheFeatures)
{
    Outfit outfit;
    // With the features off, the keys they govern are ignored without an error. head is always
    // read and wraps to a byte: 300 - 256 = 44.
    ASSERT_TRUE(cast("{wings = 5, effects = 6, auras = 7, shaders = 'glow', mount = 3, addons = 2, head = 300}", outfit));
    EXPECT_EQ(outfit.getId(), 0);
    EXPECT_EQ(outfit.getWings(), 0);
    EXPECT_EQ(outfit.getShader(), "");
    EXPECT_EQ(outfit.getMount(), 0);
    EXPECT_EQ(outfit.getAddons(), 0);
    EXPECT_EQ(outfit.getHead(), 44);
    EXPECT_EQ(outfit.getHeadColor().rgba(), getOutfitColor(44).rgba());
    EXPECT_EQ(outfit.getCategory(), Outfit::UndecidedCategory);

    setOutfitFeatures(true);
    // The type wraps to 16 bits: 70000 - 65536 = 4464. The shader is given as a number and is
    // stored as its text "12".
    ASSERT_TRUE(cast("{type = 70000, auxType = 3, wings = 5, effects = 6, auras = 7, shaders = 12, mount = 3, "
                     "familiar = 4, addons = 2, head = 200, body = 0}",
                     outfit));
    EXPECT_EQ(outfit.getId(), 4464);
    EXPECT_EQ(outfit.getAuxId(), 3);
    EXPECT_EQ(outfit.getWings(), 5);
    EXPECT_EQ(outfit.getEffect(), 6);
    EXPECT_EQ(outfit.getAura(), 7);
    EXPECT_EQ(outfit.getShader(), "12");
    EXPECT_EQ(outfit.getMount(), 3);
    EXPECT_EQ(outfit.getFamiliar(), 4);
    EXPECT_EQ(outfit.getAddons(), 2);
    // The index is kept as given although it lies outside the palette; only the colour derived
    // from it falls back to white.
    EXPECT_EQ(outfit.getHead(), 200);
    EXPECT_EQ(outfit.getHeadColor().rgba(), Color::white.rgba());
    EXPECT_EQ(outfit.getBodyColor().rgba(), Color::white.rgba());

    EXPECT_FALSE(cast("'outfit'", outfit));
    g_lua.pushNil();
    // nil is refused for an outfit, and popValue leaves the refused value on the stack, so it is
    // popped by hand.
    EXPECT_THROW(g_lua.popValue<Outfit>(), LuaBadValueCastException);
    g_lua.pop();
}

TEST_F(GameValueTest, OutfitPushFollowsTheFeatures)
{
    Outfit outfit;
    outfit.setId(128);
    outfit.setLegs(9);
    outfit.setShader("glow");
    pushAs("plain", outfit);
    // The shader is set but does not appear, because its key is written only while its feature is
    // on.
    EXPECT_EQ(keysOf("plain"), "auxType,body,feet,head,legs,type");
    // The id 128 and the legs index 9 add up to 137.
    EXPECT_EQ(eval<int>("plain.type + plain.legs"), 137);

    setOutfitFeatures(true);
    pushAs("full", outfit);
    EXPECT_EQ(keysOf("full"), "addons,auras,auxType,body,effects,familiar,feet,head,legs,mount,shaders,type,wings");
    EXPECT_EQ(eval<std::string>("full.shaders"), "glow");
    // What a script receives it can hand back unchanged.
    EXPECT_EQ(eval<Outfit>("full"), outfit);
}

TEST_F(GameValueTest, OutfitValueRules)
{
    Outfit a;
    EXPECT_EQ(a.getHeadColor().rgba(), Color::white.rgba());
    a.setHead(77);
    EXPECT_EQ(a.getHeadColor().rgba(), getOutfitColor(77).rgba());
    Outfit copy = a;
    // The colours derived from the indexes have to travel with a copy, or the copy would be drawn
    // differently from its source.
    EXPECT_EQ(copy.getHeadColor().rgba(), getOutfitColor(77).rgba());
    copy.setTemp(true);
    // The temp flag takes no part in the comparison, unlike the category and the shader checked
    // below.
    EXPECT_EQ(copy, a);
    copy.setCategory(static_cast<ThingCategory>(1));
    EXPECT_NE(copy, a);
    // Taken from a and not from the changed copy, so the shader is the only difference.
    Outfit b = a;
    b.setShader("x");
    EXPECT_NE(b, a);
}

TEST_F(GameValueTest, LightForms)
{
    Light light;
    ASSERT_TRUE(cast("{color = 215}", light));
    // A missing intensity reads 0 and does not refuse the table.
    EXPECT_EQ(light.intensity, 0);
    EXPECT_EQ(light.color, 215);
    ASSERT_TRUE(cast("{color = 300, intensity = 7.8}", light));
    // Both parts follow the byte rule: 300 - 256 = 44 for the colour, and 7.8 is cut to 7.
    EXPECT_EQ(light.color, 44);
    EXPECT_EQ(light.intensity, 7);
    EXPECT_FALSE(cast("nil", light));
    pushAs("l", Light{3, 215});
    EXPECT_EQ(keysOf("l"), "color,intensity");
    EXPECT_EQ(eval<int>("l.color + l.intensity"), 218);
}

} // namespace
