#pragma once
// A small world for the tests of things, tiles and the map: thing types of every
// kind the stack rules tell apart, installed into g_things; a fresh map with its
// floors; dispatchers, clock and script engine; a drawer that records each frame
// handed out with the pool state at that moment; a creature that can stand for the
// local player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../things/drawrecording.h"
#include "bindings/clientbindings.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "core/graphicalapplication.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/effect.h"
#include "game/things/item.h"
#include "game/things/missile.h"
#include "game/things/statictext.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "script/luabinder.h"
#include "script/luainterface.h"

namespace world {

// Item ids.
enum : uint16_t {
    Ground = 100,
    Border = 101,
    Wall = 102,
    Roof = 103, // on top
    Coin = 104, // ordinary
    Gold = 105, // stackable on the 4 x 2 stack sheet
    Vial = 106, // fluid container, 4 x 2 patterns
    Splash = 107,
    Picture = 108, // hangable, 3 x patterns
    Table = 109,   // elevation 10
    Statue = 110,  // not moveable ordinary
    Dust = 111,    // ignore-look ordinary
    Water = 112,   // full ground
    Bed = 113,     // 2 x 2
    Torch = 114,   // light
    Pattern = 115, // ordinary with 2 x 3 x 2 patterns
    Stone = 116,   // not-walkable blocking ordinary
    BigGround = 117, // 2 x 2 ground
    ItemCount = 118,
};
// Effect ids: 1 small (3 phases), 2 large 2 x 2 (6 phases), 3 top effect; 33 slow.
// Missile id 1 with the 3 x 3 direction sheet.

struct TypeSpec
{
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t px = 1;
    uint8_t py = 1;
    uint8_t pz = 1;
    uint8_t phases = 1;
    std::vector<ThingFlag> flags{};
    uint16_t groundSpeed = 0;
    uint16_t elevation = 0;
    uint16_t minimapColor = 0;
    uint8_t lightIntensity = 0;
};

// A type read from a record of the thing-type file (client version 860, where file
// codes and attribute numbers agree), with plain flags set afterwards.
inline ThingTypePtr makeType(uint16_t id, ThingCategory category, const TypeSpec& s)
{
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    const auto u16 = [&](uint32_t v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    };
    if (s.groundSpeed) {
        u8(ThingAttrGround);
        u16(s.groundSpeed);
    }
    if (s.elevation) {
        u8(ThingAttrElevation);
        u16(s.elevation);
    }
    if (s.minimapColor) {
        u8(ThingAttrMinimapColor);
        u16(s.minimapColor);
    }
    if (s.lightIntensity) {
        u8(ThingAttrLight);
        u16(s.lightIntensity);
        u16(215);
    }
    u8(ThingAttrLast);
    u8(s.width);
    u8(s.height);
    if (s.width > 1 || s.height > 1)
        u8(64);
    u8(1); // layers
    u8(s.px);
    u8(s.py);
    u8(s.pz);
    u8(s.phases);
    const int sprites = s.width * s.height * s.px * s.py * s.pz * s.phases;
    for (int i = 0; i < sprites; ++i)
        u16(static_cast<uint32_t>(i + 1));
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, category, stream);
    for (const ThingFlag flag : s.flags)
        type->setFlag(flag, true);
    return type;
}

inline void install(const ThingTypePtr& type)
{
    auto& list = g_things.getThingTypes(type->getCategory());
    if (list.size() <= type->getId())
        list.resize(type->getId() + 1u, g_things.getNullThingType());
    list[type->getId()] = type;
}

inline void installWorldTypes()
{
    auto& items = g_things.getThingTypes(ThingCategoryItem);
    items.resize(ItemCount, g_things.getNullThingType());
    const auto item = [](uint16_t id, const TypeSpec& spec) { install(makeType(id, ThingCategoryItem, spec)); };
    item(Ground, {.flags = {ThingFlagGround}, .groundSpeed = 150, .minimapColor = 12});
    item(Border, {.flags = {ThingFlagGroundBorder}});
    item(Wall, {.flags = {ThingFlagOnBottom, ThingFlagNotWalkable, ThingFlagBlockProjectile}, .minimapColor = 20});
    item(Roof, {.flags = {ThingFlagOnTop}});
    item(Coin, {});
    item(Gold, {.px = 4, .py = 2, .flags = {ThingFlagStackable}});
    item(Vial, {.px = 4, .py = 2, .flags = {ThingFlagFluidContainer}});
    item(Splash, {.px = 4, .py = 2, .flags = {ThingFlagSplash}});
    item(Picture, {.px = 3, .flags = {ThingFlagHangable}});
    item(Table, {.flags = {ThingFlagOnBottom}, .elevation = 10});
    item(Statue, {.flags = {ThingFlagNotMoveable}});
    item(Dust, {.flags = {ThingFlagIgnoreLook}});
    item(Water, {.flags = {ThingFlagGround, ThingFlagFullGround}, .groundSpeed = 300});
    item(Bed, {.width = 2, .height = 2});
    item(Torch, {.lightIntensity = 3});
    item(Pattern, {.px = 2, .py = 3, .pz = 2});
    item(Stone, {.flags = {ThingFlagNotWalkable, ThingFlagBlockProjectile}});
    item(BigGround, {.width = 2, .height = 2, .flags = {ThingFlagGround}, .groundSpeed = 100});

    auto& effects = g_things.getThingTypes(ThingCategoryEffect);
    effects.resize(34, g_things.getNullThingType());
    install(makeType(1, ThingCategoryEffect, {.phases = 3}));
    install(makeType(2, ThingCategoryEffect, {.width = 2, .height = 2, .phases = 6}));
    install(makeType(3, ThingCategoryEffect, {.phases = 3, .flags = {ThingFlagTopEffect}}));
    install(makeType(33, ThingCategoryEffect, {.phases = 3}));
    install(makeType(1, ThingCategoryMissile, {.px = 3, .py = 3}));
}

// A creature that is the local player.
class PlayerShell : public LocalPlayer
{
public:
    explicit PlayerShell(uint32_t id) { setId(id); }
};

struct Frame
{
    uint16_t typeId;
    ThingFrame frame;
    float opacity;
    DrawOrder order;
};

class WorldTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_lua.init();
        clientbindings::registerAttachableObjectClass();
        clientbindings::registerAttachedEffectClass();
        clientbindings::registerThingClass();
        clientbindings::registerCreatureClass();
        // Creatures raise their events on scripts, so the stand-in needs a class too.
        g_lua.registerClass<PlayerShell, Creature>("PlayerShell");
        clientbindings::registerItemClass();
        clientbindings::registerEffectClass();
        clientbindings::registerMissileClass();
        clientbindings::registerStaticTextClass();
        clientbindings::registerTileClass();
        g_mapDispatcher.init();
        g_gameConfig.setLastSupportedVersion(1100);
        g_game.setClientVersion(860);
        g_things.init();
        installWorldTypes();
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
        g_app.setDrawTexts(true);
        g_map.setupFloors();
        g_map.setCentralPosition(Position(100, 100, 7));
        g_dispatcher.poll();
        g_mapDispatcher.poll();
    }

    void TearDown() override
    {
        setThingFrameDrawer(nullptr);
        // Timers the test left pending (text registrations, expiries, walk steps)
        // fall due and run now, while their world exists, and not in a later test
        // whose clock passes the same times.
        drawrecording::setMillis(g_clock.millis() + 3'600'000);
        g_dispatcher.poll();
        g_dispatcher.poll();
        g_game.setLocalPlayer(nullptr);
        // A test's hooks may capture its locals: they go before the map is cleared.
        g_map.hooks() = {};
        // Texts still posted to the map dispatcher land before the map is cleared.
        g_mapDispatcher.poll();
        g_map.clearSessionState();
        g_map.setCentralPosition(Position());
        g_map.setLight({}); // the world light outlives a session
        g_dispatcher.poll();
        g_mapDispatcher.poll();
        g_game.setClientVersion(0);
        g_things.terminate();
        g_app.optimize(true);
        g_app.forceEffectOptimization(true);
        g_lua.terminate();
        DrawTest::TearDown();
    }

    static ItemPtr item(uint16_t id, int count = 0)
    {
        auto created = Item::create(id);
        if (count)
            created->setCount(count);
        return created;
    }

    static std::vector<uint32_t> ids(const TilePtr& tile)
    {
        std::vector<uint32_t> out;
        for (const ThingPtr& thing : tile->getThings())
            out.push_back(thing->getId());
        return out;
    }

    // Every frame handed out while drawing in the map pool.
    std::vector<Frame> drawInMapPool(const std::function<void()>& draw)
    {
        std::vector<Frame> frames;
        setThingFrameDrawer([&](const ThingType& type, const ThingFrame& frame) {
            DrawPool* pool = g_drawPools.getCurrentPool();
            frames.push_back({type.getId(), frame, g_drawPools.getOpacity(), pool ? pool->getDrawOrder() : DrawOrder::FIRST});
        });
        record(DrawPoolType::MAP, draw);
        setThingFrameDrawer(nullptr);
        return frames;
    }
};

} // namespace world
