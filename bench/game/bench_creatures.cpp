// 200 dressed creatures (mount, two paperdolls, two attached effects) drawn with
// names, bars and lights, against adding the same rectangles to the pools
// directly; heap allocations of one steady frame. 500 animated texts drawn,
// against PreparedText::draw of the same texts at the same places.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "basecompare.h"
#include "core/eventdispatcher.h"
#include "core/filestream.h"
#include "game/map/lightview.h"
#include "game/map/framepositioninfo.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/animatedtext.h"
#include "game/things/attachedeffect.h"
#include "game/things/creature.h"
#include "game/things/paperdoll.h"
#include "game/things/paperdollmanager.h"
#include "game/things/thingframe.h"
#include "game/things/thingtypemanager.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"

#include "../dispatchprobe.h"

namespace {

using basecompare::compare;

// Ids in the creature category of the thing types. installGlobals builds the three types, and the
// outfits and paperdolls of World refer to them by these numbers.
constexpr uint16_t Look = 10;
constexpr uint16_t Mount = 11;
constexpr uint16_t Doll = 12;
constexpr int Creatures = 200;
constexpr int Texts = 500;

// A type read from the thing-type file format of client version 860.
ThingTypePtr makeType(uint16_t id, ThingCategory category, int layers, int px, int py, int pz)
{
    // The type is assembled in memory byte by byte in the order loadFromDat reads it: end of the
    // attribute list, width, height, layers, the three pattern counts, one animation phase, then
    // the sprite ids. A wrong order or a missing byte shifts everything after it.
    std::string bytes;
    const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
    u8(0xFF);
    u8(1);
    u8(1);
    u8(static_cast<uint32_t>(layers));
    u8(static_cast<uint32_t>(px));
    u8(static_cast<uint32_t>(py));
    u8(static_cast<uint32_t>(pz));
    u8(1);
    // One sprite id of two bytes, low byte first, for each layer and pattern. Look with 5 layers
    // and patterns 4, 3 and 2 gets 5 * 4 * 3 * 2 = 120 ids, from 1 to 120.
    for (int i = 0; i < layers * px * py * pz; ++i) {
        u8((i + 1) & 0xFF);
        u8((i + 1) >> 8);
    }
    FileStream stream("type.dat", bytes);
    auto type = std::make_shared<ThingType>();
    type->loadFromDat(id, category, stream);
    auto& list = g_things.getThingTypes(category);
    // The list is indexed by id, so it must reach that id before the assignment. The slots in
    // between get the null type, not an empty pointer.
    if (list.size() <= id)
        list.resize(id + 1u, g_things.getNullThingType());
    list[id] = type;
    return type;
}

// A font in which each glyph from 32 to 126 is 6 pixels wide with no spacing, so a text is 6
// pixels per character: "Creature 0" has 10 characters and measures 60. No font file is needed.
std::shared_ptr<BitmapFont> fixedFont()
{
    auto font = std::make_shared<BitmapFont>("bench-fixed");
    font->setGlyphHeight(10);
    font->setGlyphSpacing(Size(0, 0));
    for (int c = 32; c < 127; ++c)
        font->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, 6, 10), Size(6, 10), Point(0, 0), 6);
    font->setTexture(std::make_shared<Texture>());
    return font;
}

// The scene shared by the benchmarks: the creatures, their font and a view of 15 x 11 tiles at one
// screen pixel per map pixel. It is built once and kept by world(), while the globals it leans on
// are renewed on each call.
struct World
{
    World()
    {
        g_dispatcher.init();
        g_mapDispatcher.init();
        // The version and the thing types must be in place before the paperdolls and creatures
        // below refer to them.
        installGlobals();
        g_paperdolls.clear();
        g_paperdolls.registerPaperdoll(1, Doll);
        // Both paperdolls use the same type; this one gets its own priority.
        g_paperdolls.registerPaperdoll(2, Doll)->setPriority(2);
        font = fixedFont();
        texture = std::make_shared<Texture>();
        info.rect = Rect(0, 0, 15 * 32, 11 * 32);
        info.srcRect = info.rect;
        info.camera = Position(100, 100, 7);
        info.awareRange.left = 8;
        info.awareRange.top = 6;
        info.awareRange.right = 9;
        info.awareRange.bottom = 7;
        for (int i = 0; i < Creatures; ++i) {
            auto creature = std::make_shared<Creature>(static_cast<uint32_t>(i + 1));
            Outfit look;
            look.setId(Look);
            look.setMount(Mount);
            look.setAddons(3);
            look.setHead(10);
            look.setBody(20);
            look.setLegs(30);
            look.setFeet(40);
            creature->setOutfit(look, false);
            creature->setNameFont(font);
            creature->setName("Creature " + std::to_string(i));
            // Health runs from 1 to 100 percent and then starts again, so the bars have many
            // different fill widths.
            creature->setHealthPercent(static_cast<uint8_t>(1 + i % 100));
            creature->setLight({3, 215});
            // The tiles run from x 93 to 107 and y 95 to 105, with the camera in the middle. There
            // are only 165 of them, so creature 165 lands on the tile of creature 0 and the last
            // 35 creatures share tiles with the first 35.
            creature->setPosition(Position(100 + i % 15 - 7, 100 + (i / 15) % 11 - 5, 7));
            creature->setDirection(static_cast<Vel::Direction>(i % 4));
            creature->attachPaperdoll(g_paperdolls.getById(1));
            creature->attachPaperdoll(g_paperdolls.getById(2));
            creature->attachEffect(AttachedEffect::create(1, ThingCategoryEffect));
            creature->attachEffect(AttachedEffect::create(2, ThingCategoryEffect));
            creatures.push_back(creature);
        }
        // Runs what building the creatures may have queued, so it does not fall into a measured
        // frame.
        g_dispatcher.poll();
    }

    // The version, thing types and pools the world draws with. Benchmarks of other
    // files may run in between (interleaved runs) and change or take them down, so
    // world() puts them back before every benchmark.
    static void installGlobals()
    {
        g_gameConfig.setLastSupportedVersion(1100);
        // Must come before makeType, whose bytes follow the layout of this version.
        g_game.setClientVersion(860);
        // Only these two, as after a change of version (features others left on
        // would change what a creature draws).
        for (size_t feature = 0; feature < Game::FeatureCount; ++feature)
            g_game.setFeature(feature, false);
        g_game.setFeature(44, true); // addons
        g_game.setFeature(12, true); // mounts
        const auto& creatures = g_things.getThingTypes(ThingCategoryCreature);
        // Look stands for all five types, which are built together. The size is tested first
        // because the list may be shorter than the id. When the type is still there, nothing is
        // rebuilt.
        if (creatures.size() <= Look || creatures[Look]->getId() != Look) {
            g_things.init();
            makeType(Look, ThingCategoryCreature, 5, 4, 3, 2);
            makeType(Mount, ThingCategoryCreature, 1, 4, 1, 1);
            makeType(Doll, ThingCategoryCreature, 1, 4, 3, 1);
            makeType(1, ThingCategoryEffect, 1, 1, 1, 1);
            makeType(2, ThingCategoryEffect, 1, 1, 1, 1);
        }
        // Only missing pools are made; an existing pool keeps its state and pointers to it stay
        // valid.
        for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT})
            if (!g_drawPools.get(type))
                g_drawPools.setPool(type, std::make_unique<DrawPool>(type));
    }

    // The screen place of creature i, with the same column and row as its map position in the
    // constructor: creature 17 stands in column 2, row 1, at (64, 32).
    static Point destOf(int i) { return Point((i % 15) * 32, ((i / 15) % 11) * 32); }

    std::shared_ptr<BitmapFont> font;
    TexturePtr texture;
    FramePositionInfo info;
    std::vector<CreaturePtr> creatures;
};

// The creatures live until the program ends. The first call runs installGlobals twice, the second
// time finding types and pools present. The constructor alone would not do, as it runs only once.
World& world()
{
    static World instance;
    World::installGlobals();
    return instance;
}

void CreaturesAgainstDirectPoolAdds(benchmark::State& state)
{
    World& w = world();
    if (!benchprobe::dispatcherRuns(state, g_dispatcher, "g_dispatcher"))
        return;
    // Fetched after world(), which may just have created these pools.
    DrawPool* map = g_drawPools.get(DrawPoolType::MAP);
    DrawPool* information = g_drawPools.get(DrawPoolType::CREATURE_INFORMATION);
    LightView lights;

    // Every thing-type frame becomes one textured rectangle, as it would with sprites.
    std::vector<ThingFrame> recorded;
    // On only during the one captured frame. Otherwise the list would grow with each pass and the
    // direct path would draw more than the creatures do.
    bool recording = false;
    // The drawer is global and holds references to locals of this function, so it has to be taken
    // out again before the function returns.
    setThingFrameDrawer([&](const ThingType&, const ThingFrame& frame) {
        if (recording)
            recorded.push_back(frame);
        if (frame.drawThings)
            g_drawPools.addTexturedRect(Rect(frame.dest, Size(32, 32)), w.texture, Rect(0, 0, 32, 32), frame.color);
    });

    const uint32_t flags = DrawFlags::DrawHealthBars | DrawFlags::DrawNames;
    // One complete frame by way of the creatures: bodies, then names and bars, then lights, each
    // in its own pool. Each pool's frame is taken at once, so the next pass starts with a new one.
    const auto viaCreatures = [&] {
        lights.clear();
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            for (int i = 0; i < Creatures; ++i)
                w.creatures[size_t(i)]->draw(World::destOf(i), true, nullptr);
        });
        map->takeFrame();
        g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            for (int i = 0; i < Creatures; ++i)
                w.creatures[size_t(i)]->drawNameAndBars(w.info, World::destOf(i), flags);
        });
        information->takeFrame();
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] {
            for (int i = 0; i < Creatures; ++i)
                w.creatures[size_t(i)]->drawLightSource(World::destOf(i), &lights);
        });
        g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
    };

    // What the creatures added, captured once.
    recording = true;
    // This pass fills the recorded frames and leaves its light sources in the view, since the view
    // is cleared only at the start of a pass.
    viaCreatures();
    recording = false;
    struct Info
    {
        Rect bars, name;
        Color fill;
        int health;
        PreparedText text;
    };
    // Read after the captured frame, so that the direct path repeats the rectangles and colors of
    // that frame. The names are set into texts here, outside the measured part.
    std::vector<Info> infos;
    for (const auto& creature : w.creatures) {
        Info info{creature->getBarsRect(), creature->getNameRect(), creature->getInformationColor(),
                  creature->getHealthPercent(), {}};
        info.text.setFont(w.font);
        info.text.setAlign(creature->getNameText().getAlign());
        info.text.setText(creature->getName());
        infos.push_back(std::move(info));
    }
    // A copy, because the direct path clears the view and then adds these same sources back.
    const std::vector<LightView::Source> sources = lights.getSources();

    // The same three pools in the same order, fed from the captured data without asking the
    // creatures anything.
    const auto direct = [&] {
        lights.clear();
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            // Frames not meant for drawing things are recorded too, and are skipped here just as
            // the drawer skips them.
            for (const ThingFrame& frame : recorded)
                if (frame.drawThings)
                    g_drawPools.addTexturedRect(Rect(frame.dest, Size(32, 32)), w.texture, Rect(0, 0, 32, 32),
                                                frame.color);
        });
        map->takeFrame();
        g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            for (Info& info : infos) {
                g_drawPools.addFilledRect(info.bars, Color(0, 0, 0));
                // The fill lies one pixel inside the black bar. At 50 percent, 50 * 0.29 = 14.5 is
                // cut to 14, so it runs from left + 1 to left + 14. Up to 3 percent the product is
                // cut to 0 and the right edge falls before the left one.
                g_drawPools.addFilledRect(Rect(Point(info.bars.left() + 1, info.bars.top() + 1),
                                               Point(info.bars.left() + int(info.health * 0.29), info.bars.bottom() - 1)),
                                          info.fill);
                info.text.draw(info.name, info.fill);
            }
        });
        information->takeFrame();
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] {
            for (const auto& source : sources)
                lights.addLightSource(source.pos, source.light);
        });
        g_drawPools.get(DrawPoolType::LIGHT)->takeFrame();
    };

    // A few unmeasured rounds of both paths, so that buffers that grow on first use do not count
    // as allocations of a steady frame.
    for (int i = 0; i < 3; ++i) {
        viaCreatures();
        direct();
    }
    // The conversion to std::function happens at the call, before the counter is read, so an
    // allocation made by it is not counted.
    const auto allocationsOf = [](const std::function<void()>& frame) {
        const uint64_t before = benchalloc::count();
        frame();
        return static_cast<double>(benchalloc::count() - before);
    };
    const double allocations = allocationsOf(viaCreatures);
    const double baseAllocations = allocationsOf(direct);
    // The creatures' own share: what their frame allocates beyond the same pool calls
    // made directly (drawing is recorded only inside a frame of a pool).
    const double ownAllocations = allocations - baseAllocations;

    compare(state, direct, viaCreatures);
    state.counters["allocs_per_frame"] = allocations;
    state.counters["base_allocs_per_frame"] = baseAllocations;
    state.counters["own_allocs_per_frame"] = ownAllocations;
    // Counts every recorded thing frame, including those with drawThings off.
    state.counters["frames_per_creature"] = static_cast<double>(recorded.size()) / Creatures;
    // Needed because the drawer refers to locals that end with this function.
    setThingFrameDrawer(nullptr);
}
BENCHMARK(CreaturesAgainstDirectPoolAdds)->Unit(benchmark::kMillisecond);

void AnimatedTextsAgainstPreparedText(benchmark::State& state)
{
    world();
    // installGlobals does not provide this pool, so a new one is set for each run, and the pointer
    // to it is fetched afterwards.
    g_drawPools.setPool(DrawPoolType::FOREGROUND_MAP, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP));
    DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND_MAP);
    const auto font = fixedFont();
    std::vector<AnimatedTextPtr> texts;
    std::vector<PreparedText> plain(Texts);
    const Rect visible(0, 0, 1024, 1024);
    for (int i = 0; i < Texts; ++i) {
        // The values 0, 7, 14 up to 3493 give texts of one to four digits. The color index stays
        // within 0 to 215.
        auto text = std::make_shared<AnimatedText>(std::to_string(i * 7), i % 216);
        text->setFont(font);
        text->onAppear();
        texts.push_back(text);
        plain[size_t(i)].setFont(font);
        plain[size_t(i)].setAlign(text->getCachedText().getAlign());
        plain[size_t(i)].setText(text->getText());
    }
    // 25 texts in a row, 40 pixels apart, in 20 rows. The last one is at (960, 860), so all the
    // places lie inside the visible rectangle.
    const auto destOf = [](int i) { return Point((i % 25) * 40, 100 + (i / 25) * 40); };
    const auto viaTexts = [&] {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            for (int i = 0; i < Texts; ++i)
                texts[size_t(i)]->drawText(destOf(i), visible);
        });
        pool->takeFrame();
    };
    const auto direct = [&] {
        g_drawPools.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            for (int i = 0; i < Texts; ++i) {
                const Point p = destOf(i);
                const Size size = plain[size_t(i)].getTextSize();
                // Centers the text on p.x + 24, eight pixels below p.y. The text "3493" is 24
                // pixels wide and starts at p.x + 12. The color comes from the animated text
                // itself, so both paths draw with the same one.
                plain[size_t(i)].draw(Rect(p.x + 24 - size.width() / 2, p.y + 8, size.width(), size.height()),
                                      texts[size_t(i)]->getColor());
            }
        });
        pool->takeFrame();
    };
    compare(state, direct, viaTexts);
}
BENCHMARK(AnimatedTextsAgainstPreparedText)->Unit(benchmark::kMillisecond);

} // namespace
