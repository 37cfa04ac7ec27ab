// Phase atlases of thing types from sprite files and from sprite sheets: cell order,
// creature masks, bottom-right alignment, frame rectangles, exact sizes, failed
// builds, pool builds behind the building flag, and drawing into a recording pool.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "assetdir.h"
#include "drawrecording.h"
#include "game/gamedata.h"
#include "core/graphicalapplication.h"
#include "core/threadpool.h"
#include "game/map/lightview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/spritemanager.h"
#include "game/things/attachedeffect.h"
#include "game/things/item.h"
#include "game/things/thingtypemanager.h"
#include "graphics/paintershaderprogram.h"
#include "support/logmarker.h"

namespace {

using namespace assetdir;

// RGBA of an atlas pixel.
std::array<uint8_t, 4> pixel(const Image& image, int x, int y)
{
    // Four bytes a pixel, top row first. The position isn't checked, so it must lie inside the
    // image.
    const uint8_t* p = image.getPixelData() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 4> rgba(const sheetwriter::Rgba& c)
{
    return {c.r, c.g, c.b, c.a};
}

// Reads the atlas from the texture's pending image. The local pointer is gone on return, so the
// reference is good only while the entry keeps its texture; an unload() of the type ends that.
const Image& atlasOf(const ThingType::PhaseTexture& entry)
{
    const TexturePtr texture = entry.texture.load();
    // Throws because the ASSERT macros work only in functions that return void.
    if (!texture || !texture->getPendingImage())
        throw std::runtime_error("no atlas");
    return *texture->getPendingImage();
}

// One textured rectangle as recorded: where it lands, which part of the texture it shows, and its
// colour. The texture pointer serves only for comparing identity and keeps nothing alive.
struct Drawn
{
    Rect rect;
    Rect src;
    Color color;
    const Texture* texture;
};

// Types, game versions, features and both sprite stores are globals, so the fixture sets up what a
// test needs and puts all of it back afterwards.
class ThingTextureTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_things.init();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1300);
        // The memory of sprites already reported is shared by all types, so one reported in an
        // earlier test would stay silent in this one.
        ThingType::forgetReportedSpriteFailures();
        m_log.mark();
    }
    void TearDown() override
    {
        // Builds on the thread pool read the sprite stores, so they have to end before the stores
        // are emptied below.
        ThingType::waitForBuilds();
        g_app.setLoadingAsyncTexture(false);
        g_spriteAppearances.unload();
        g_sprites.unload();
        g_things.terminate();
        for (size_t feature = 0; feature < Game::FeatureCount; ++feature)
            g_game.disableFeature(feature);
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        g_gameConfig = GameConfig();
        DrawTest::TearDown();
    }

    // A sheet file in the write directory, registered with the store.
    void addSheet(const std::string& file, int first, int last, int layout, const sheetwriter::Bytes& bytes)
    {
        // The length is passed along because compressed data contains zero bytes, at which a plain
        // C string would end.
        testsupport::writeFile(m_root / "data" / file,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(first, last, layout, file));
        g_spriteAppearances.setPath("/");
    }

    // Every type made here has id 7 and the name "probe", which the expected log texts repeat. The
    // message list dies on return, so the type must have taken what it needs during the load.
    static ThingTypePtr fromAppearance(ThingCategory category, const std::vector<Group>& groups)
    {
        ap::Appearances list;
        const auto& appearance = addAppearance(list.mutable_object(), 7, groups, "probe");
        auto type = std::make_shared<ThingType>();
        type->loadFromAppearance(7, category, appearance);
        return type;
    }

    // Records one map frame and answers its textured rectangles with their source.
    static std::vector<Drawn> record(const std::function<void()>& draw)
    {
        std::vector<Drawn> drawn;
        DrawPool* pool = g_drawPools.get(DrawPoolType::MAP);
        // The objects are read inside the callback, right after draw() has recorded them and while
        // preDraw is still running. Results come by draw order first and by order of recording
        // second.
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            draw();
            for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order) {
                for (const auto& object : pool->getObjects(static_cast<DrawOrder>(order))) {
                    // Entries without coordinates or texture, such as plain coloured shapes, are
                    // left out, so an empty answer means that no sprite was drawn.
                    if (!object.coords || !object.state.texture)
                        continue;
                    const auto& v = object.coords->getVertexArray().data();
                    const auto& t = object.coords->getTextureCoordArray().data();
                    // A rectangle is two triangles: six vertices of x and y, twelve floats.
                    // Texture coordinates are stored in step with the vertices, so the same index
                    // serves both arrays.
                    for (size_t q = 0; q + 12 <= v.size(); q += 12) {
                        // The bounds start at the first vertex and widen over all six, so the
                        // order of the corners doesn't matter.
                        float l = v[q], tp = v[q + 1], r = v[q], b = v[q + 1];
                        float sl = t[q], st = t[q + 1], sr = t[q], sb = t[q + 1];
                        for (size_t i = q; i < q + 12; i += 2) {
                            l = std::min(l, v[i]);
                            r = std::max(r, v[i]);
                            tp = std::min(tp, v[i + 1]);
                            b = std::max(b, v[i + 1]);
                            sl = std::min(sl, t[i]);
                            sr = std::max(sr, t[i]);
                            st = std::min(st, t[i + 1]);
                            sb = std::max(sb, t[i + 1]);
                        }
                        // The right and bottom of a Rect are inclusive, hence the minus 1: edges
                        // at 100 and 124 become 100 to 123, a width of 24.
                        drawn.push_back({Rect(Point(int(l), int(tp)), Point(int(r) - 1, int(b) - 1)),
                                         Rect(Point(int(sl), int(st)), Point(int(sr) - 1, int(sb) - 1)),
                                         object.state.color, object.state.texture.get()});
                    }
                }
            }
        });
        // Takes the finished frame out of the pool, so the next record() answers only its own
        // drawings.
        pool->takeFrame();
        return drawn;
    }

    // A sprite file (client version 860) of solid sprites 1 to count, each of its own colour.
    bool loadSolidSpriteFile(int count)
    {
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(860);
        std::vector<gamedata::SprSprite> sprites;
        // Ids start at 1, so the first element of the list becomes sprite 1.
        for (int id = 1; id <= count; ++id) {
            const auto c = spriteColor(id);
            gamedata::SprRun run;
            // One run over all 1024 pixels leaves no clear pixel, which the opacity check of the
            // first test depends on.
            run.colored.assign(32 * 32, {c.r, c.g, c.b, 255});
            sprites.push_back({false, {run}});
        }
        testsupport::writeFile(m_root / "data" / "things.spr", [&] {
            const auto bytes = gamedata::writeSpr(0x42, sprites, false, false);
            return std::string(bytes.begin(), bytes.end());
        }());
        // Loaded by the name without its extension; the file written above is things.spr.
        return g_sprites.loadSpr("/things");
    }

    // A frame group of 2 x 2 tiles.
    static gamedata::DatGroup twoByTwo()
    {
        gamedata::DatGroup group;
        group.width = 2;
        group.height = 2;
        group.exactSize = 64;
        return group;
    }

    // Writes the group as a binary record and loads it back, so the type goes through the real
    // file loader. The result is always an item.
    static ThingTypePtr fromDat(uint16_t id, const gamedata::DatGroup& group)
    {
        gamedata::Writer out;
        gamedata::writeDatRecord(out, gamedata::DatRecord{{}, {group}}, false, {});
        FileStream stream("type.dat", out.text());
        auto type = std::make_shared<ThingType>();
        type->loadFromDat(id, ThingCategoryItem, stream);
        return type;
    }

    testsupport::LogMarker m_log{"thing texture test"};
};

TEST_F(ThingTextureTest, FileSpritesFillTheirTilesFromTheBottomRight)
{
    // Eight solid sprites: two phases of a 2 x 2 frame.
    ASSERT_TRUE(loadSolidSpriteFile(8));
    // No sprite ids are listed here. The colours below expect them to count up from 1 in file
    // order, so phase 0 uses 1 to 4 and phase 1 uses 5 to 8.
    gamedata::DatGroup group = twoByTwo();
    group.phases = 2;
    auto type = fromDat(100, group);

    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase);
        const auto& entry = type->getTexture(phase);
        const Image& atlas = atlasOf(entry);
        EXPECT_EQ(atlas.getSize(), Size(64, 64));
        const int first = phase * 4 + 1;
        // The first sprite goes bottom-right, the next to its left, then the row above in the same
        // direction. In phase 1 that puts 5 bottom-right, 6 bottom-left, 7 top-right and 8
        // top-left. Tiles are 32 wide, so 8 and 40 fall well inside the first and second.
        EXPECT_EQ(pixel(atlas, 40, 40), rgba(spriteColor(first))) << "bottom-right";
        EXPECT_EQ(pixel(atlas, 8, 40), rgba(spriteColor(first + 1))) << "bottom-left";
        EXPECT_EQ(pixel(atlas, 40, 8), rgba(spriteColor(first + 2))) << "top-right";
        EXPECT_EQ(pixel(atlas, 8, 8), rgba(spriteColor(first + 3))) << "top-left";
        // With a single pattern there is one frame to each atlas, and solid sprites make its
        // visible box as large as the cell.
        ASSERT_EQ(entry.frames.size(), 1u);
        EXPECT_EQ(entry.frames[0].cell, Rect(0, 0, 64, 64));
        EXPECT_EQ(entry.frames[0].visible, Rect(0, 0, 64, 64));
    }
    EXPECT_EQ(type->getExactSize(), 64);
    EXPECT_EQ(type->getOpaque(), 1) << "no transparent pixel";
}

TEST_F(ThingTextureTest, CreatureLayersBecomeFourMasksOfTheSecondSpriteLayer)
{
    // Sprite 1: the base; sprite 2: the colour layer with a red, green, blue and
    // yellow quarter (each 16 x 16).
    const auto colourLayer = [](int x, int y) -> sheetwriter::Rgba {
        // Only the first two 32 x 32 cells of the sheet are painted, which are ids 1 and 2 in
        // layout 0.
        if (y >= 32 || x >= 64)
            return {0, 0, 0, 0};
        if (x < 32)
            return {30, 30, 30, 255};
        // For x 50, y 3 this gives qx 1 and qy 0, so entry 1, green.
        const int qx = (x - 32) / 16, qy = y / 16;
        const sheetwriter::Rgba quarters[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
        return quarters[qy * 2 + qx];
    };
    addSheet("masks.bmp.lzma", 1, 144, 0, sheetwriter::sheet(colourLayer));
    // Each of the four patterns lists its base sprite and then its colour layer, so the pair 1, 2
    // appears four times.
    const auto type = fromAppearance(ThingCategoryCreature, {Group{.x = 4, .layers = 2, .sprites = {1, 2, 1, 2, 1, 2, 1, 2}}});

    const auto& entry = type->getTexture(0);
    ASSERT_EQ(entry.frames.size(), 20u) << "5 layer frames x 4 patterns";
    const Image& atlas = atlasOf(entry);
    // Frame index (layer frame l, pattern x) = l * 4 + x; cells are 32 wide.
    const auto cellOf = [&](int l, int x) { return entry.frames[size_t(l * 4 + x)].cell.topLeft(); };
    EXPECT_EQ(pixel(atlas, cellOf(0, 0).x + 5, cellOf(0, 0).y + 5), (std::array<uint8_t, 4>{30, 30, 30, 255}));
    // Entry 0 is a filler so that quarter[l] belongs to mask l: red, green, blue and yellow for 1
    // to 4.
    const Point quarter[5] = {{}, {0, 0}, {16, 0}, {0, 16}, {16, 16}};
    for (int l = 1; l <= 4; ++l) {
        SCOPED_TRACE(l);
        // Pattern 2 and not 0, so that a wrong order of frames shows: mask 1 must be frame 1 * 4 +
        // 2 = 6.
        const Point cell = cellOf(l, 2);
        for (int q = 1; q <= 4; ++q) {
            const auto p = pixel(atlas, cell.x + quarter[q].x + 4, cell.y + quarter[q].y + 4);
            if (q == l)
                EXPECT_EQ(p, (std::array<uint8_t, 4>{255, 255, 255, 255})) << "its own colour is white";
            else
                EXPECT_EQ(p[3], 0) << "other colours are cut";
        }
        // The box shrinks to the mask's own quarter: for green, l = 2, it starts 16 pixels into
        // the cell and measures 16 x 16.
        EXPECT_EQ(entry.frames[size_t(l * 4 + 2)].visible,
                  Rect(cell + quarter[l], Size(16, 16)));
    }
}

TEST_F(ThingTextureTest, SheetSpritesAlignToTheBottomRightAndFramesKeepTheirVisibleBox)
{
    // Layout 3 holds 36 sprites of 64 x 64, hence ids 1 to 36. The second sheet has small sprites
    // with a clear border of 4 pixels, which leaves 24 x 24 visible.
    addSheet("big.bmp.lzma", 1, 36, 3, sheetFor(1, 3));
    addSheet("small.bmp.lzma", 100, 243, 0, sheetFor(100, 0, 4));
    // 2 x 2 from the first sprite's sheet; the second frame is one small sprite.
    auto type = fromAppearance(ThingCategoryItem, {Group{.x = 3, .sprites = {1, 100, 0}}});
    ASSERT_EQ(type->getSize(), Size(2, 2));

    const auto& entry = type->getTexture(0);
    const Image& atlas = atlasOf(entry);
    EXPECT_EQ(atlas.getSize(), Size(128, 128)) << "cells of 2 x 2 tiles, four to fit three frames";
    ASSERT_EQ(entry.frames.size(), 3u);
    EXPECT_EQ(entry.frames[0].visible, Rect(0, 0, 64, 64));
    EXPECT_EQ(pixel(atlas, 1, 1), rgba(spriteColor(1)));

    const auto& small = entry.frames[1];
    EXPECT_EQ(small.cell, Rect(64, 0, 64, 64));
    EXPECT_EQ(small.visible, Rect(64 + 32 + 4, 32 + 4, 24, 24)) << "in the bottom-right tile, inside its border";
    // The offset is the visible box relative to its own cell: 100 - 64 = 36 across and 36 down.
    EXPECT_EQ(small.offset, Point(36, 36));
    EXPECT_EQ(pixel(atlas, 64 + 40, 40), rgba(spriteColor(100)));
    // The exact size is 28 and not the 24 of the box: it equals the distance from the box's top
    // left corner to the far edge of the cell, 64 - 36. The full frame above it gives 64 - 0.
    EXPECT_EQ(type->getExactSize(0, 1), 28);
    EXPECT_EQ(type->getExactSize(0, 0), 64);

    // Sprite id 0 leaves an empty frame with an inverted box.
    const auto& empty = entry.frames[2];
    // Left beyond right and top beyond bottom tell an empty frame from a frame with one visible
    // pixel, where the two edges are equal.
    EXPECT_EQ(empty.visible.left(), empty.cell.right());
    EXPECT_EQ(empty.visible.top(), empty.cell.bottom());
    EXPECT_EQ(empty.visible.right(), empty.cell.left());
    EXPECT_EQ(empty.visible.bottom(), empty.cell.top());
    // Index 9 ends at frame 2, the empty one. Its box starts at the cell's last pixel, so the same
    // sum gives 64 - 63 = 1.
    EXPECT_EQ(type->getExactSize(0, 9), 1) << "the index is clamped to the last frame";
    EXPECT_EQ(type->getOpaque(), 0) << "the small sprite is transparent";
}

TEST_F(ThingTextureTest, LayersOfAnItemShareOneCellAndOneVisibleBox)
{
    addSheet("inset.bmp.lzma", 1, 144, 0, sheetFor(1, 0, 10));
    addSheet("full.bmp.lzma", 200, 343, 0, sheetFor(200, 0));
    // Layer 0 keeps a wide border, layer 1 fills the cell; layer 1 draws over layer 0.
    auto type = fromAppearance(ThingCategoryItem, {Group{.layers = 2, .sprites = {1, 200}}});
    const auto& entry = type->getTexture(0);
    ASSERT_EQ(entry.frames.size(), 1u);
    // The box is the union of both layers: layer 0 alone shows only 10 to 21. Item layers are
    // merged into one frame, while the layers of a creature become frames of their own.
    EXPECT_EQ(entry.frames[0].visible, Rect(0, 0, 32, 32));
    // Pixel 16, 16 is painted by both sprites, so its colour tells which layer is on top.
    EXPECT_EQ(pixel(atlasOf(entry), 16, 16), rgba(spriteColor(200)));
    EXPECT_EQ(type->getExactSize(), 32);
}

TEST_F(ThingTextureTest, FailedBuildsLogAndLeaveThePhaseWithoutTexture)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0));
    struct Case
    {
        const char* name;
        std::vector<Group> groups;
        std::string image;
        const char* error;
        // How often the error stands in the log after two requests, counted from the start of the
        // case.
        int loggedAfterRetry;
    };
    // The three fail for different reasons: id 999 is outside the sheet's 1 to 144, the file
    // doesn't exist, and 32 x 32 x 2 patterns make 2048 frames.
    const Case cases[] = {
        {"a sprite in no sheet", {Group{.sprites = {999}}}, "", "Failed to fetch sprite id 999 for thing probe (7, item), layer 0, pattern 0x0x0, frame 0", 1},
        {"an image that does not load", {Group{.sprites = {1}}}, "/missing.png", "Failed to load the image '/missing.png'", 2},
        {"frames beyond the largest atlas", {Group{.x = 32, .y = 32, .z = 2, .sprites = {1}}}, "", "do not fit into one atlas", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting starts afresh here, so the messages of the case before don't add to this one.
        m_log.mark();
        auto type = fromAppearance(ThingCategoryItem, c.groups);
        if (!c.image.empty())
            type->setCustomImage(c.image);
        EXPECT_EQ(type->getTexture(0).texture.load(), nullptr);
        EXPECT_EQ(m_log.count(c.error, Fw::LogError), 1) << testing::PrintToString(m_log.lines(Fw::LogError));
        // If the flag stayed set, later requests would take it for a running build and get the
        // empty entry for good.
        EXPECT_FALSE(type->getBuilding().load()) << "a later request builds again";
        // This call is the retry that the next line counts: the size depends on the built frames,
        // so asking for it starts the build again. While that fails the size is 0.
        EXPECT_EQ(type->getExactSize(), 0);
        EXPECT_EQ(m_log.count(c.error, Fw::LogError), c.loggedAfterRetry) << "fails again; a sprite is told once";
    }
}

TEST_F(ThingTextureTest, AMissingSpriteIsToldOnceAndDrawnOnceItCanBeFetched)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0));
    const char* const error = "Failed to fetch sprite id 999 for thing";
    auto type = fromAppearance(ThingCategoryItem, {Group{.sprites = {999}}});
    // One of its two sprites can be fetched, but a single missing one fails the whole build, so
    // this type draws nothing either. It lacks the same id as the first type, which shows that the
    // report is kept by sprite and not by type.
    auto other = fromAppearance(ThingCategoryItem, {Group{.x = 2, .sprites = {1, 999}}});
    // Frame after frame the map asks again; the log hears of the sprite once.
    for (int frame = 0; frame < 50; ++frame) {
        // Fifty frames of two types make a hundred requests for the sprite.
        EXPECT_TRUE(record([&] {
                        type->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white);
                        other->draw(Point(40, 0), 0, 0, 0, 0, 0, Color::white);
                    }).empty());
    }
    EXPECT_EQ(m_log.count(error, Fw::LogError), 1) << testing::PrintToString(m_log.lines(Fw::LogError));

    // New sprite data tells it again; a sheet that brings the sprite ends the retries.
    ThingType::forgetReportedSpriteFailures();
    EXPECT_EQ(type->getTexture(0).texture.load(), nullptr);
    EXPECT_EQ(m_log.count(error, Fw::LogError), 2);
    // The new sheet covers 900 to 1043 and so brings 999. The type isn't reloaded; its next draw
    // asks again and succeeds.
    addSheet("late.bmp.lzma", 900, 1043, 0, sheetFor(900, 0));
    EXPECT_EQ(record([&] { type->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white); }).size(), 1u);
    EXPECT_EQ(m_log.count(error, Fw::LogError), 2);
}

TEST_F(ThingTextureTest, CustomImageReplacesTheFirstPhaseOnly)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0));
    Image custom(Size(32, 32));
    // Fills alpha as well, so every pixel is 200, 200, 200, 200. The later comparison thus also
    // shows that alpha and colour survive being saved and loaded.
    std::fill(custom.getPixels().begin(), custom.getPixels().end(), uint8_t{200});
    custom.savePNG("custom.png");
    auto type = fromAppearance(ThingCategoryItem, {Group{.phases = 2, .sprites = {1, 2}}});
    // savePNG put the file in the write directory, and the leading slash names it from the root of
    // the virtual file system.
    type->setCustomImage("/custom.png");
    EXPECT_EQ(pixel(atlasOf(type->getTexture(0)), 3, 3), (std::array<uint8_t, 4>{200, 200, 200, 200}));
    EXPECT_EQ(pixel(atlasOf(type->getTexture(1)), 3, 3), rgba(spriteColor(2)));
}

TEST_F(ThingTextureTest, PoolBuildsEveryPhaseBehindTheBuildingFlag)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0));
    auto type = fromAppearance(ThingCategoryItem, {Group{.phases = 3, .sprites = {1, 2, 3}}});
    g_app.setLoadingAsyncTexture(true);

    // Asks for the middle phase only, yet the checks below expect all three: one build covers the
    // whole type.
    const auto& first = type->getTexture(1);
    EXPECT_EQ(first.texture.load(), nullptr) << "the build runs on the pool";
    // From here on no build runs, so the counter, the flag and the textures can be read without a
    // race.
    ThingType::waitForBuilds();
    EXPECT_EQ(ThingType::getRunningBuilds(), 0);
    EXPECT_FALSE(type->getBuilding().load());
    for (int phase = 0; phase < 3; ++phase)
        EXPECT_EQ(pixel(atlasOf(type->getTexture(phase)), 5, 5), rgba(spriteColor(phase + 1))) << phase;

    // A second request while a build runs gets the empty entry and starts nothing.
    type->unload();
    // Pretends that a build is under way, which avoids having to catch a real one in time.
    type->getBuilding().store(ThingType::BuildingOnPool);
    EXPECT_EQ(type->getTexture(0).texture.load(), nullptr);
    EXPECT_EQ(ThingType::getRunningBuilds(), 0);
    // No real build stands behind the flag, so nothing else would clear it and the type could not
    // be built below.
    type->getBuilding().store(ThingType::NotBuilding);

    // The foreground pool builds at once when the assets are in use.
    struct ProtobufEvents : ApplicationDrawEvents
    {
        void preLoad() override {}
        void draw(DrawPoolType) override {}
        bool canDraw(DrawPoolType) const override { return true; }
        // The answer the following checks turn on. With it true, the foreground pool builds at
        // once, while requests from elsewhere go to the thread pool even though asynchronous
        // loading is switched off below.
        bool usesProtobufAssets() const override { return true; }
        bool forcesAsyncTextureLoading() const override { return false; }
        void onAsyncTextureLoadingChange(bool) override {}
        void doMapScreenshot(std::string) override {}
    };
    g_app.setDrawEvents(std::make_shared<ProtobufEvents>());
    g_app.setLoadingAsyncTexture(false);
    bool built = false;
    // The type was unloaded above, so this request needs a new build. The result is noted inside
    // the callback, since only there is the foreground pool the one being recorded.
    g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { built = type->getTexture(0).texture.load() != nullptr; });
    g_drawPools.get(DrawPoolType::FOREGROUND)->takeFrame();
    EXPECT_TRUE(built);
    // Without this the textures from the foreground build would answer the next request and no
    // build would start.
    type->unload();
    EXPECT_EQ(type->getTexture(2).texture.load(), nullptr) << "other pools build on the thread pool";
    ThingType::waitForBuilds();
    EXPECT_NE(type->getTexture(2).texture.load(), nullptr);
    // The event class is local to this test, so the application must not go on using it
    // afterwards.
    g_app.setDrawEvents(nullptr);
}

// The map pass and the light pass record side by side and both draw the things of
// the same squares: a thread that finds another building the texture at once must
// get the texture too (not the empty entry, which would leave the thing out of its
// frame), and two builds at once must not fail on the shared sprite stream.
TEST_F(ThingTextureTest, DrawingThreadsBuildingAtOnceAllGetTheTexture)
{
    ASSERT_TRUE(loadSolidSpriteFile(8));
    // 2 x 2 frames in 4 x 4 patterns: 64 sprite reads a build, long enough for the
    // threads to meet.
    gamedata::DatGroup group = twoByTwo();
    group.patternX = 4;
    group.patternY = 4;
    // The pattern sizes must be set before this loop, because spriteCount() depends on them: 2 x 2
    // tiles times 4 x 4 patterns give 64. The remainder keeps the ids within the eight sprites of
    // the file.
    for (uint32_t i = 0; i < group.spriteCount(); ++i)
        group.sprites.push_back(1 + i % 8);
    const ThingTypePtr first = fromDat(100, group);
    const ThingTypePtr second = fromDat(101, group);

    struct Case
    {
        const char* name;
        ThingType* a;
        ThingType* b;
    };
    // With one type both threads compete for the same flag and the same entry. With two types each
    // has its own, and only the sprite stream is shared.
    for (const Case& c : {Case{"one type", first.get(), first.get()}, Case{"two types", first.get(), second.get()}}) {
        SCOPED_TRACE(c.name);
        int missing = 0;
        for (int round = 0; round < 20; ++round) {
            // Both types start each round without textures, otherwise only the first round would
            // build. No thread is left from the round before, since other.get() has waited for it.
            first->unload();
            second->unload();
            std::atomic<int> ready{0};
            const auto draw = [&ready](ThingType* type) {
                // Holds each thread until both have arrived, so that the two requests start as
                // close together as possible.
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                return type->getTexture(0).texture.load() != nullptr;
            };
            // The launch policy is needed. A deferred task would not start before get(), and the
            // draw on this thread would wait forever for a second arrival.
            auto other = std::async(std::launch::async, draw, c.b);
            missing += draw(c.a) ? 0 : 1;
            // Waits for the other thread, which still uses this round's ready counter by
            // reference.
            missing += other.get() ? 0 : 1;
            EXPECT_EQ(first->getBuilding().load(), ThingType::NotBuilding);
        }
        EXPECT_EQ(missing, 0) << "draws that found no texture";
        EXPECT_TRUE(m_log.lines(Fw::LogError).empty()) << testing::PrintToString(m_log.lines(Fw::LogError));
    }
}

TEST_F(ThingTextureTest, ALoadWaitsForRunningBuilds)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0));
    // 4 x 4 patterns in 16 phases need 256 sprites. The ids wrap after 144 to stay inside the
    // sheet, and the amount of work makes it likely that the build is still running when the load
    // starts.
    std::vector<uint32_t> ids(4 * 4 * 16);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = 1 + uint32_t(i % 144);
    auto type = fromAppearance(ThingCategoryItem, {Group{.x = 4, .y = 4, .phases = 16, .sprites = ids}});
    g_app.setLoadingAsyncTexture(true);
    EXPECT_EQ(type->getTexture(0).texture.load(), nullptr);
    // The load fails (no such directory), but only after the build has ended: the
    // sheets it unloads are no longer read.
    EXPECT_FALSE(g_things.loadAppearances("/nowhere/"));
    EXPECT_EQ(ThingType::getRunningBuilds(), 0);
    EXPECT_FALSE(type->getBuilding().load());
    // Looks at the stored entries directly. getTexture() would start a new build for an absent
    // phase, and the sheets for that have been unloaded.
    for (int phase = 0; phase < 16; ++phase)
        EXPECT_TRUE(type->getPhaseTextures()[size_t(phase)].texture.load()) << phase;
}

TEST_F(ThingTextureTest, DrawPlacesTheVisibleBoxScaledAndDisplaced)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0, 4));
    ap::Appearances list;
    // Ids run over the patterns first and the phases second, so phase p, pattern x is sprite 1 + p
    // * 2 + x.
    auto& appearance = addAppearance(list.mutable_object(), 7, {Group{.x = 2, .phases = 3, .sprites = {1, 2, 3, 4, 5, 6}}});
    appearance.mutable_flags()->mutable_shift()->set_x(8);
    appearance.mutable_flags()->mutable_shift()->set_y(16);
    appearance.mutable_flags()->mutable_light()->set_brightness(5);
    appearance.mutable_flags()->mutable_light()->set_color(100);
    auto type = std::make_shared<ThingType>();
    type->loadFromAppearance(7, ThingCategoryItem, appearance);

    auto drawn = record([&] { type->draw(Point(100, 100), 0, 1, 0, 0, 7, Color::white); });
    ASSERT_EQ(drawn.size(), 1u);
    // The visible box starts 4 pixels into the cell and the shift moves it left and up: 100 + 4 -
    // 8 = 96 and 100 + 4 - 16 = 88. Only the visible 24 x 24 are drawn, not the 32 x 32 cell.
    EXPECT_EQ(drawn[0].rect, Rect(100 + 4 - 8, 100 + 4 - 16, 24, 24));
    EXPECT_EQ(drawn[0].texture, type->getTexture(1).texture.load().get()) << "phase 7 of 3 is phase 1";
    EXPECT_EQ(drawn[0].color, Color::white);

    // Scale 2 and an opacity override.
    type->setOpacity(0.5f);
    LightView light;
    light.setDark(true); // sources are collected only at night
    drawn = record([&] {
        // Set inside the callback, so that it applies to the pool being recorded.
        g_drawPools.setScaleFactor(2.0f);
        type->draw(Point(100, 100), 0, 0, 0, 0, 0, Color(1.0f, 0.0f, 0.0f, 1.0f), true, &light);
    });
    ASSERT_EQ(drawn.size(), 1u);
    // Box offset and shift are both scaled, the target point is not: (4 - 8) * 2 = -8 across, (4 -
    // 16) * 2 = -24 down, and 24 * 2 = 48 for the size.
    EXPECT_EQ(drawn[0].rect, Rect(100 - 8, 100 - 24, 48, 48));
    // The type's opacity takes the place of the alpha passed in, while red stays as given.
    EXPECT_FLOAT_EQ(drawn[0].color.aF(), 0.5f);
    EXPECT_FLOAT_EQ(drawn[0].color.rF(), 1.0f);
    ASSERT_EQ(light.getSources().size(), 1u);
    // The light sits in the middle of the drawn rectangle. Its left is 92 and its right 92 + 48 -
    // 1 = 139, so x is 231 / 2 = 115 in whole numbers; y is (76 + 123) / 2 = 99.
    EXPECT_EQ(light.getSources()[0].pos, Point((2 * 92 - 1 + 48) / 2, (2 * 76 - 1 + 48) / 2));
    EXPECT_EQ(light.getSources()[0].light, (Light{5, 100}));

    // The light pass adds the light and draws nothing; a frame index beyond the
    // phase's frames draws nothing at all.
    light.clear();
    drawn = record([&] {
        type->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white, false, &light);
        // The type has patterns 0 and 1 only, so pattern 2 has no frame; the next call asks for a
        // second layer, which is missing as well.
        type->draw(Point(0, 0), 0, 2, 0, 0, 0, Color::white, true, &light);
        type->draw(Point(0, 0), 1, 0, 0, 0, 0, Color::white, true, &light);
    });
    EXPECT_TRUE(drawn.empty());
    // The one source comes from the first call. The two draws without a frame were given the light
    // view too, but added nothing to it.
    EXPECT_EQ(light.getSources().size(), 1u);

    // A fully transparent frame draws nothing.
    auto blank = fromAppearance(ThingCategoryItem, {Group{.sprites = {0}}});
    EXPECT_TRUE(record([&] { blank->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white); }).empty());
}

TEST_F(ThingTextureTest, AnAttachedThingEffectDrawsThroughTheTypesOwnDraw)
{
    // Four directions, one sprite each; the effect faces south (pattern 2).
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0, 4));
    ap::Appearances list;
    auto& appearance = addAppearance(list.mutable_object(), 7, {Group{.x = 4, .sprites = {1, 2, 3, 4}}});
    appearance.mutable_flags()->mutable_shift()->set_x(8);
    auto type = std::make_shared<ThingType>();
    type->loadFromAppearance(7, ThingCategoryEffect, appearance);
    auto& effects = g_things.getThingTypes(ThingCategoryEffect);
    // The table must reach index 7, the id of the type. The slots before it are filled with the
    // null type, so that no entry is an empty pointer.
    effects.resize(8, g_things.getNullThingType());
    effects[7] = type;

    // The effect finds its type by id and category, so the type has to be in the table before this
    // call.
    const auto effect = AttachedEffect::create(7, ThingCategoryEffect);
    ASSERT_TRUE(effect);
    effect->setDirection(Vel::South);
    effect->setOnTop(true);
    const auto owner = std::make_shared<Item>();
    owner->attachEffect(effect);

    // The plain draw of the type is the yardstick: the attached effect must give the same place
    // and the same source.
    const auto direct = record([&] { type->draw(Point(100, 100), 0, Vel::South, 0, 0, 0, Color::white); });
    const auto attached = record([&] {
        // The first call is the pass below the owner and the second the one above. Both are
        // recorded together, so a single result shows that one of them drew nothing.
        owner->drawAttachedEffect(Point(100, 100), Point(100, 100), nullptr, false);
        owner->drawAttachedEffect(Point(100, 100), Point(100, 100), nullptr, true);
    });
    ASSERT_EQ(direct.size(), 1u);
    ASSERT_EQ(attached.size(), 1u) << "drawn in the on-top pass only";
    EXPECT_EQ(attached[0].rect, direct[0].rect);
    EXPECT_EQ(attached[0].src, direct[0].src) << "the south frame of the atlas";
    EXPECT_EQ(attached[0].texture, type->getTexture(0).texture.load().get());
    // Detaches the effect while the type tables still exist; TearDown() empties them later.
    owner->clearAttachedEffects(true);
}

TEST_F(ThingTextureTest, FrameBufferShadersDrawThroughATemporaryFrameBuffer)
{
    addSheet("small.bmp.lzma", 1, 144, 0, sheetFor(1, 0, 4));
    auto type = fromAppearance(ThingCategoryItem, {Group{.sprites = {1}}});
    auto shader = std::make_shared<PainterShaderProgram>();
    shader->setUseFramebuffer(true);
    // Starts as the shader itself and not as null, so that a null at the end proves the state was
    // read and the shader had been removed.
    const PainterShaderProgram* after = shader.get();
    const auto drawn = record([&] {
        g_drawPools.setShaderProgram(shader);
        type->draw(Point(100, 100), 0, 0, 0, 0, 0, Color::white);
        // Read inside the callback, while the state left behind by the draw is still the current
        // one.
        after = g_drawPools.get(DrawPoolType::MAP)->getCurrentState().shaderProgram;
    });
    // A 64 x 64 buffer (twice the sprite size) with the 24 x 24 visible box centred.
    ASSERT_EQ(drawn.size(), 1u);
    // The position is relative to the buffer, not to the target point 100, 100: (64 - 24) / 2 = 20
    // on both axes.
    EXPECT_EQ(drawn[0].rect, Rect(20, 20, 24, 24));
    EXPECT_EQ(after, nullptr) << "the shader program is reset after the frame";
}

} // namespace
