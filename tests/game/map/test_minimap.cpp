// The minimap: squares recorded from tile changes, the cache file on a real write
// directory (round trip and damaged files), and image import.
#include <zlib.h>

#include <physfs.h>

#include "core/resourcemanager.h"
#include "game/map/minimap.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/logmarker.h"
#include "support/tempdir.h"
#include "worldfixture.h"

namespace {

using namespace world;

// Map changes made through g_map are checked in the global g_minimap here, so no test writes a
// square by hand; the map has to pass the change on itself.
class MinimapTilesTest : public WorldTest
{
protected:
    void TearDown() override
    {
        // g_minimap outlives the test, so squares left in it would be read by whichever test runs
        // next. It is emptied before the base fixture takes the world down.
        g_minimap.clean();
        WorldTest::TearDown();
    }
};

TEST_F(MinimapTilesTest, TileChangesReachTheMinimap)
{
    // Blocks are 64 squares wide and 1024 blocks make a row: 100 / 64 = 1 and 200 / 64 = 3, so the
    // index is 3 * 1024 + 1 = 3073.
    EXPECT_EQ(Minimap::blockIndex(Position(100, 200, 7)), 3u * 1024 + 1);

    const Position p(100, 100, 7);
    g_map.addThing(item(Ground), p);
    // A MinimapTile is written as flags, colour, speed. Ground of speed 150 is stored as 15.
    EXPECT_EQ(g_minimap.getTile(p), (MinimapTile{MinimapTileWasSeen, 12, 15}));
    g_map.addThing(item(Wall), p);
    // The wall on top replaces the colour 12 by its own 20 and adds the not walkable flag, while
    // the speed 15 still comes from the ground below.
    EXPECT_EQ(g_minimap.getTile(p), (MinimapTile{MinimapTileWasSeen | MinimapTileNotWalkable, 20, 15}));

    // A square whose tile is gone stays known as not walkable.
    const Position gone(101, 100, 7);
    g_map.cleanTile(gone);
    // The seen flag is absent, which sets this square apart from the bare tile further down. 255
    // stands for no colour.
    EXPECT_EQ(g_minimap.getTile(gone), (MinimapTile{MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10}));
    // A tile that stays but holds nothing is seen and not walkable (5), not 6.
    const Position bare(102, 100, 7);
    const auto coin = item(Coin);
    g_map.addThing(coin, bare);
    g_map.removeThing(coin);
    // Taking the last thing away must leave the tile object in the map. Without it the check below
    // would go through the same path as the cleaned square above.
    ASSERT_TRUE(g_map.getTile(bare));
    EXPECT_EQ(g_minimap.getTile(bare), (MinimapTile{MinimapTileWasSeen | MinimapTileNotWalkable, 255, 10}));

    // Speeds: ceil(speed / 10), at most 255.
    const struct
    {
        uint16_t groundSpeed;
        // The result has to fit one byte: 150 gives 15 exactly, 151 gives 15.1 and goes up to 16,
        // and 3000 gives 300, which is cut to 255.
        uint8_t stored;
    } speeds[] = {{150, 15}, {151, 16}, {3000, 255}};
    for (const auto& k : speeds) {
        // The same id is defined again on each pass, so the item created below takes the ground
        // speed of the current case.
        install(makeType(ItemCount, ThingCategoryItem, {.flags = {ThingFlagGround}, .groundSpeed = k.groundSpeed}));
        const Position q(102, 102, 7);
        // Removes the ground of the previous pass, so that the speed read back can come from the
        // new ground alone.
        g_map.cleanTile(q);
        g_map.addThing(item(ItemCount), q);
        EXPECT_EQ(g_minimap.getTile(q).speed, k.stored) << k.groundSpeed;
    }

    // Squares that would store the empty square create no block.
    g_minimap.updateTile(Position(5000, 5000, 7), nullptr);
    // A missing tile is stored as not pathable and not walkable, which differs from the empty
    // square, so this update does create a block. Nothing was stored at (6000, 6000), hence no
    // block there.
    EXPECT_TRUE(g_minimap.hasBlock(Position(5000, 5000, 7)));
    EXPECT_FALSE(g_minimap.hasBlock(Position(6000, 6000, 7)));
    // Reading a square without a block gives the default square, and so does a floor number far
    // past the last one, as in the next line with floor 200.
    EXPECT_EQ(g_minimap.getTile(Position(6000, 6000, 7)), MinimapTile{});
    EXPECT_EQ(g_minimap.getTile(Position(1, 1, 200)), MinimapTile{});
}

// Tests of the file format and of image import. Squares are put straight into blocks, and the
// helpers build file bytes by hand, so a damaged file can be made by cutting or swapping one part
// of a good one.
class MinimapFileTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // One directory serves as write directory and as search path; with just one of the two, a
        // file written by saveQxmm could not be found by loadQxmm.
        ASSERT_TRUE(g_resources.setWriteDir(m_root.dir()));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        // Floors 0 to 15 must exist before getBlock is used on them. This fixture has no world, so
        // it sets the floors up itself.
        g_minimap.resizeFloors(16);
    }
    void TearDown() override
    {
        g_minimap.clean();
        VirtualFileSystemTest::TearDown();
    }

    // Stores a square without going through updateTile, so a test can choose flags, colour and
    // speed freely. The floor of p must be one of those made in SetUp.
    static void set(const Position& p, MinimapTile tile)
    {
        auto block = g_minimap.getBlock(p);
        block->tile(p.x % 64, p.y % 64) = tile;
        // Saving skips blocks without this mark, so a square set without it would be missing from
        // the file.
        block->setModified(true);
    }

    // Low byte first, whatever the byte order of the machine: 22 becomes the bytes 0x16 0x00.
    static std::string u16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
    static std::string header(uint16_t version = 1)
    {
        // The 22 is the header's own length and tells where the records start: 4 bytes of magic, 2
        // of start, 2 of version, 4 zeros, 2 of text length and 8 of text.
        return "QXMM" + u16(22) + u16(version) + std::string(4, '\0') + u16(8) + "QXMM 1.0";
    }
    static std::string record(uint16_t x, uint16_t y, uint8_t z, const std::string& packed)
    {
        // Seven bytes precede the packed data: x, y, floor and the packed length. The length has
        // 16 bits, so packed data must stay below 65536 bytes or the field would no longer match
        // it.
        return u16(x) + u16(y) + char(z) + u16(uint16_t(packed.size())) + packed;
    }
    static std::string deflate(const std::string& raw)
    {
        std::string out(compressBound(raw.size()), '\0');
        // Goes in as the room available and comes back as the bytes written. compressBound gives
        // the worst case, so compress2 cannot run out of room, and the resize below drops the
        // unused tail.
        uLongf length = out.size();
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
                            raw.size(), 3),
                  Z_OK);
        out.resize(length);
        return out;
    }
    static std::string blockBytes(uint8_t color)
    {
        // Three bytes per square in the order flags, colour, speed. The damaged cases add one byte
        // to this or remove a whole square from it.
        std::string raw;
        for (size_t i = 0; i < MinimapBlock::TileCount; ++i)
            raw += std::string{char(MinimapTileWasSeen), char(color), char(10)};
        return raw;
    }
    // A record position of 65535, 65535, 255 ends the file. No length or data follows it, which
    // makes it five bytes long.
    static std::string endMarker() { return u16(0xFFFF) + u16(0xFFFF) + char(0xFF); }
};

TEST_F(MinimapFileTest, SaveAndLoadReproduceModifiedBlocks)
{
    // The two squares differ in flags, colour and speed, and they are stored on different floors
    // and near the far edge of the map, so a mixed-up field or block would show.
    const MinimapTile a{MinimapTileWasSeen, 12, 15};
    const MinimapTile b{MinimapTileWasSeen | MinimapTileNotWalkable, 200, 255};
    set(Position(100, 200, 7), a);
    set(Position(65534, 65534, 0), b);
    set(Position(3, 3, 15), a);
    // A block that is not modified (imported only) is not written.
    g_minimap.getBlock(Position(640, 640, 7))->tile(1, 1) = a;

    g_minimap.saveQxmm("/minimap.qxmm");
    const std::string file = testsupport::readFile(m_root / "minimap.qxmm");
    // Compares the saved bytes with the hand-built header, so a change that the saver and the
    // loader share still fails here.
    EXPECT_EQ(file.substr(0, 22), header());
    EXPECT_EQ(file.substr(file.size() - 5), endMarker());

    // Emptying the minimap first means that the squares read below can come from nowhere but the
    // file.
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadQxmm("minimap.qxmm"));
    EXPECT_EQ(g_minimap.getTile(Position(100, 200, 7)), a);
    EXPECT_EQ(g_minimap.getTile(Position(65534, 65534, 0)), b);
    EXPECT_EQ(g_minimap.getTile(Position(3, 3, 15)), a);
    // This square shares its block with (100, 200), as 101 / 64 is 1 too. Blocks are stored whole,
    // so its unseen squares must come back unseen.
    EXPECT_EQ(g_minimap.getTile(Position(101, 200, 7)), MinimapTile{});
    EXPECT_FALSE(g_minimap.hasBlock(Position(640, 640, 7)));
    // A loaded block counts as modified. Otherwise the next save would skip it and the squares
    // that came from the file would be lost.
    EXPECT_TRUE(g_minimap.getBlock(Position(100, 200, 7))->isModified());
}

TEST_F(MinimapFileTest, DamagedFiles)
{
    // A valid record for the block at (64, 0, 7), with colour 33 in each square. It stands before
    // the damage in most cases and shows whether earlier blocks survive.
    const std::string good = record(64, 0, 7, deflate(blockBytes(33)));
    const struct
    {
        const char* name;
        std::string data;
        // Two kinds of damage are told apart. Data that ends too early makes the load fail, while
        // a record that does not unpack to one whole block, or has a bad floor, ends the reading
        // quietly and still reports success.
        bool loads;
        const char* error; // logged on failure
        // Blocks read before the damage stay in the minimap even if the load fails; nothing is
        // rolled back. Faults in the header are found before the first record, so nothing is kept
        // there.
        bool keepsGoodBlock;
    } cases[] = {
        {"magic", "QXMZ" + header().substr(4) + endMarker(), false, "invalid QXMM file", false},
        {"version", header(2) + endMarker(), false, "QXMM version not supported", false},
        {"header cut", header().substr(0, 15), false, "past the end", false},
        {"start past the end", "QXMM" + u16(500) + header().substr(6) + endMarker(), false, "past the end", false},
        {"record cut", header() + good + record(0, 0, 7, deflate(blockBytes(1))).substr(0, 40), false, "past the end",
         true},
        {"length past the end", header() + good + u16(0) + u16(0) + char(7) + u16(60000) + "xx", false,
         "past the end", true},
        {"no end marker", header() + good, false, "past the end", true},
        {"bad inflate", header() + good + record(0, 0, 7, "not zlib at all") + endMarker(), true, nullptr, true},
        {"inflates too long", header() + good + record(0, 0, 7, deflate(blockBytes(1) + "x")) + endMarker(), true,
         nullptr, true},
        {"inflates too short", header() + good + record(0, 0, 7, deflate(blockBytes(1).substr(3))) + endMarker(), true,
         nullptr, true},
        {"floor past the last", header() + good + record(0, 0, 16, deflate(blockBytes(1))) + endMarker(), true,
         nullptr, true},
        {"empty", "", false, "unable to open file", false},
    };
    testsupport::LogMarker log;
    for (const auto& k : cases) {
        // Without this, the block with colour 33 from the previous case would still be there and
        // hide a failed read.
        g_minimap.clean();
        testsupport::writeFile(m_root / "damaged.qxmm", k.data);
        log.mark();
        EXPECT_EQ(g_minimap.loadQxmm("damaged.qxmm"), k.loads) << k.name;
        if (k.error) {
            // The general message and the cause must appear once each since the mark, so a fault
            // that is reported twice fails as well.
            EXPECT_EQ(log.count(std::string("Failed to load QXMM minimap: "), Fw::LogError), 1) << k.name;
            EXPECT_EQ(log.count(k.error, Fw::LogError), 1) << k.name;
        }
        // (70, 5) lies in the good block, at column 6 and row 5. The value 255 means that the
        // block was not loaded.
        EXPECT_EQ(g_minimap.getTile(Position(70, 5, 7)).color, k.keepsGoodBlock ? 33 : 255) << k.name;
        // Nothing after a bad record is read.
        EXPECT_FALSE(g_minimap.hasBlock(Position(0, 0, 7))) << k.name;
    }
}

TEST_F(MinimapFileTest, FileNamesArePlainNamesInTheWriteDirectory)
{
    set(Position(1, 1, 7), MinimapTile{MinimapTileWasSeen, 1, 10});
    testsupport::LogMarker log;
    // One leading slash is accepted, as the round trip above shows with "/minimap.qxmm". What
    // follows it must be a single name, which rules out "/..", "//x", both kinds of separator and
    // the empty name.
    for (const char* name : {"../escape.qxmm", "sub/inner.qxmm", "a\\b.qxmm", "", "/..", "//x"}) {
        log.mark();
        g_minimap.saveQxmm(name);
        EXPECT_TRUE(log.count("Failed to save QXMM minimap: invalid file name", Fw::LogError) == 1) << name;
        // Marks again between saving and loading, so each of the two messages is counted by
        // itself.
        log.mark();
        EXPECT_FALSE(g_minimap.loadQxmm(name)) << name;
        EXPECT_TRUE(log.count("Failed to load QXMM minimap: invalid file name", Fw::LogError) == 1) << name;
    }
    // A refusal in the log is not enough: this looks at the real directory above the write
    // directory, where "../escape.qxmm" would have ended up.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_root.dir()).parent_path() / "escape.qxmm"));
    g_minimap.saveQxmm("plain.qxmm");
    EXPECT_TRUE(std::filesystem::exists(m_root / "plain.qxmm"));
}

TEST_F(MinimapFileTest, ImageImportFillsUnseenSquares)
{
    // Row 0: a colour, water, a transparent pixel, a colour on a seen square.
    Image image(Size(4, 1));
    // Red, green, blue and alpha for four pixels. The second one, (51, 0, 204), is colour 40 of
    // the 6 x 6 x 6 palette: 1 * 36 + 0 * 6 + 4.
    const uint8_t pixels[] = {255, 0, 0, 255, 0x33, 0x00, 0xcc, 255, 255, 255, 255, 0, 0, 255, 0, 255};
    std::copy(std::begin(pixels), std::end(pixels), image.getPixels().begin());
    image.savePNG("/area.png");

    const MinimapTile seen{MinimapTileWasSeen, 7, 10};
    set(Position(103, 50, 7), seen);
    ASSERT_TRUE(g_minimap.loadImage("/area.png", Position(100, 50, 7), 0.0f));
    // Pure red is 5 * 36 = 180 in the palette. The flags stay 0: a picture gives a square a colour
    // but does not make it seen.
    EXPECT_EQ(g_minimap.getTile(Position(100, 50, 7)), (MinimapTile{0, 180, 10}));
    EXPECT_EQ(g_minimap.getTile(Position(101, 50, 7)), MinimapTile{});
    EXPECT_EQ(g_minimap.getTile(Position(102, 50, 7)), MinimapTile{});
    // What was seen in the game wins over the picture: the green pixel does not replace colour 7.
    EXPECT_EQ(g_minimap.getTile(Position(103, 50, 7)), seen);
    EXPECT_FALSE(g_minimap.getBlock(Position(0, 0, 7))->isModified()); // imported blocks are not saved

    // Squares past the last column are skipped instead of landing at column 0.
    ASSERT_TRUE(g_minimap.loadImage("/area.png", Position(65534, 64, 7), 1.0f));
    EXPECT_EQ(g_minimap.getTile(Position(65534, 64, 7)).color, 180);
    // Column 65536 would be in block column 1024, and 1 * 1024 + 1024 = 2048 is the index of the
    // block at (0, 128). That is why the stray squares are looked for in row 128 and not in row
    // 64.
    EXPECT_EQ(g_minimap.getTile(Position(0, 128, 7)), MinimapTile{});
    EXPECT_EQ(g_minimap.getTile(Position(1, 128, 7)), MinimapTile{});

    testsupport::LogMarker log;
    EXPECT_FALSE(g_minimap.loadImage("/missing.png", Position(0, 0, 7), 1.0f));
    EXPECT_TRUE(log.count("Failed to load QXMM minimap:", Fw::LogError) == 1);
}

TEST(MinimapDrawing, BlockPicturesFollowTheColours)
{
    MinimapBlock block;
    block.update();
    EXPECT_FALSE(block.getTexture()) << "a block without colour draws nothing";
    // The image is built even though there is no texture, so the picture of an empty block can
    // still be inspected.
    ASSERT_TRUE(block.getImage());
    EXPECT_EQ(block.getImage()->getPixels()[3], 255); // "no colour" is opaque black

    const struct
    {
        uint8_t color;
        // Colours inside the cube split into three digits of base 6, times 51 each: 40 is 1, 0, 4
        // and gives (51, 0, 204), and 215 is 5, 5, 5 and gives white. 0 and 220, which is past the
        // cube, are transparent.
        std::array<uint8_t, 4> rgba;
    } cases[] = {{40, {51, 0, 204, 255}}, {215, {255, 255, 255, 255}}, {0, {0, 0, 0, 0}}, {220, {0, 0, 0, 0}},
                 {255, {0, 0, 0, 255}}};
    for (size_t i = 0; i < std::size(cases); ++i)
        block.tile(int(i), 1).color = cases[i].color;
    // Keeps the image alive, so that comparing pointers after the next update really tells whether
    // a new one was made.
    const auto before = block.getImage();
    block.update();
    EXPECT_EQ(block.getImage(), before) << "rebuilt only when asked";
    // Writing a colour into a tile does not request a rebuild by itself; whoever changes tiles
    // directly has to set this flag.
    block.setMustUpdate(true);
    block.update();
    ASSERT_TRUE(block.getTexture());
    EXPECT_FALSE(block.mustUpdate());
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The colours were put in row 1, so the first is pixel 64, four bytes per pixel.
        const uint8_t* p = block.getImage()->getPixelData() + (64 + i) * 4;
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), cases[i].rgba) << int(cases[i].color);
    }
}

// Draws the global minimap and looks at the recorded objects. The blocks are filled directly,
// which needs the floors to exist first.
class MinimapDrawTest : public drawrecording::DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_minimap.resizeFloors(16);
    }
    void TearDown() override
    {
        g_minimap.clean();
        DrawTest::TearDown();
    }
};

TEST_F(MinimapDrawTest, BlocksAroundTheCentre)
{
    // 960 is 15 * 64, so this block covers 960 to 1023 and holds the centre (1000, 1000). The two
    // blocks below must not be drawn: one has no colour, the other is on floor 6.
    g_minimap.getBlock(Position(960, 960, 7))->tile(5, 5).color = 40;
    g_minimap.updateTile(Position(1030, 960, 7), nullptr); // known, but without colour
    g_minimap.getBlock(Position(960, 960, 6))->tile(5, 5).color = 40;
    const Position c(1000, 1000, 7);

    // Scale 1 over 128 x 128: the centre's block starts 40 squares up and left of it.
    auto drawn = record(DrawPoolType::MAP, [&] { g_minimap.draw(Rect(0, 0, 128, 128), c, 1.0f, Color::black); });
    ASSERT_EQ(drawn.size(), 1u);
    // The middle of 0 to 127 is 63, and 63 - 40 = 23. The block is 64 pixels wide at scale 1 and
    // both corners are included, so it ends at 86.
    EXPECT_EQ(drawn[0].rect, Rect::fromCorners(23, 23, 86, 86));
    EXPECT_EQ(drawn[0].texture, g_minimap.getBlock(Position(960, 960, 7))->getTexture().get());

    // Too small to show a block, or an invalid centre: only the background.
    for (const auto& [scale, centre] : {std::pair{1.0f / 64, c}, std::pair{1.0f, Position(65535, 1000, 7)},
                                        std::pair{1.0f, Position(1000, 1000, 16)}})
        EXPECT_TRUE(record(DrawPoolType::MAP, [&] { g_minimap.draw(Rect(0, 0, 128, 128), centre, scale, Color::black); })
                        .empty());
}

TEST(MinimapDrawing, TilePoints)
{
    // Its own minimap without any floors is enough, since the point follows from positions,
    // rectangle and scale and not from stored squares.
    Minimap minimap;
    const Position c(1000, 1000, 7);
    const struct
    {
        Position p;
        Rect r;
        float scale;
        // At scale 4 the centre square is shown around pixel 50; a square 12 further up and left
        // lies 48 pixels before it, at 2. The rectangle's corner is added on top. Another floor or
        // an empty rectangle gives (-1, -1).
        Point expected;
    } cases[] = {
        {c, Rect(0, 0, 100, 100), 4.0f, {50, 50}},
        {Position(988, 988, 7), Rect(0, 0, 100, 100), 4.0f, {2, 2}},
        {c, Rect(10, 20, 100, 100), 4.0f, {60, 70}},
        {c, Rect(0, 0, 100, 100), 3.0f, {49, 48}},
        {Position(1000, 1000, 6), Rect(0, 0, 100, 100), 4.0f, {-1, -1}},
        {c, Rect(), 4.0f, {-1, -1}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(minimap.getTilePoint(k.p, k.r, c, k.scale), k.expected) << k.p.toString() << " " << k.scale;
}

} // namespace
