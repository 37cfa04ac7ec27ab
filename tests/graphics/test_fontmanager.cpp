// Fonts loaded from files through g_fonts: ".qxfont" descriptions with a glyph
// sheet written by the test, TrueType fonts from the system's DejaVu package, the
// default-font rules and the errors of bad files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "graphics/ttfloader.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::writeFile;

namespace {

// The tests that need this font check for it through copyDejaVu first, so a system without the
// package loses those checks but sees no failures.
const fs::path DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Fixture that gives each test an empty font manager and one directory, m_root, that g_resources
// both searches and writes to. A file written as m_root / "a.qxfont" is therefore reached as
// "/a.qxfont".
class FontFiles : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        // The write directory is the search directory as well, so a sheet saved by writeSheet as
        // "/glyphs.png" is found again when a description names the texture "glyphs".
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        // Runs before each test while TearDown has no matching terminate, so init has to accept
        // being called when the library is already set up.
        TTFLoader::init();
        g_fonts.clearFonts();
    }
    void TearDown() override
    {
        // Fonts hold their glyph textures, so they go before the texture cache is cleared, and
        // both go before the base class takes the file system down.
        g_fonts.clearFonts();
        g_textures.clearCache();
        VirtualFileSystemTest::TearDown();
    }

    // A transparent sheet with the pixels set by draw made opaque.
    void writeSheet(const std::string& name, const Size& size, const std::vector<Point>& opaque)
    {
        // Four bytes per pixel with alpha last. In a sheet 32 wide, the point (14, 9) is pixel 9 *
        // 32 + 14 = 302, and its alpha is byte 302 * 4 + 3 = 1211. Points are not checked against
        // the size, so callers must keep them inside it.
        Image image(size, 4);
        for (const Point& p : opaque)
            image.getPixels()[(static_cast<size_t>(p.y) * size.width() + p.x) * 4 + 3] = 255;
        image.savePNG("/" + name);
    }

    // The text in extra is appended to the Font node as it is, so its lines need the two-space
    // indent and a closing line feed. The height of 12 differs from the cell height of 10, which
    // lets a test tell which of the two a glyph takes. The texture name is fixed, so the sheet has
    // to be called glyphs.png.
    void writeFont(const std::string& file, const std::string& name, const std::string& extra = "")
    {
        writeFile(m_root / file, "Font\n  name: " + name + "\n  texture: glyphs\n  height: 12\n  glyph-size: 8 10\n" + extra);
    }

    // Returns false when the system font is absent, leaving the caller to skip or leave out its
    // checks.
    bool copyDejaVu(const std::string& relative)
    {
        if (!fs::exists(DejaVuSans))
            return false;
        // copy_file does not create directories, so the parents of a path such as
        // data/fonts/ttf/fonts have to exist first.
        fs::create_directories((m_root / relative).parent_path());
        fs::copy_file(DejaVuSans, m_root / relative, fs::copy_options::overwrite_existing);
        return true;
    }
};

TEST_F(FontFiles, QxfontGlyphsAreMeasuredInsideTheSheet)
{
    // A 32 x 20 sheet of 8 x 10 cells holds only 8 of the glyphs from 'A' on, and the
    // height of 12 reaches past the second row: everything beyond is not read.
    writeSheet("glyphs.png", Size(32, 20), {{2, 0}, {14, 9}, {1, 19}});
    // With 'A' as the first glyph and four cells to a row, the pixel at (2, 0) belongs to 'A',
    // (14, 9) to 'B' in the second cell, and (1, 19) to 'E', the fifth glyph and so the first of
    // the second row.
    writeFont("sheet.qxfont", "sheet", "  first-glyph: 65\n  space-width: 4\n");
    ASSERT_TRUE(g_fonts.importFont("/sheet"));

    auto font = g_fonts.getFont("sheet");
    ASSERT_TRUE(font);
    // The description sets no default flag; being the first font imported is enough.
    EXPECT_EQ(g_fonts.getDefaultFont(), font);
    ASSERT_TRUE(font->getTexture());
    EXPECT_EQ(font->getGlyphHeight(), 12);
    EXPECT_EQ(font->getFirstGlyph(), 65);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));

    struct Glyph
    {
        uint8_t c;
        Size size;
        Rect texture;
    };
    // A width is the rightmost opaque column within the cell plus one: for 'B' that is 14 - 8 + 1
    // = 7. Cells go on being counted past the sheet: 255 is glyph 190 from 'A', so column 190 % 4
    // = 2 and row 190 / 4 = 47, which puts its corner at (16, 470).
    const Glyph glyphs[] = {
        {'A', {3, 12}, Rect::fromCorners(0, 0, 2, 11)},
        {'B', {7, 12}, Rect::fromCorners(8, 0, 14, 11)},
        {'C', {8, 12}, Rect::fromCorners(16, 0, 23, 11)}, // empty cell: the full width
        {'E', {2, 12}, Rect::fromCorners(0, 10, 1, 21)},  // pixel on the sheet's last row
        {'Z', {8, 12}, Rect::fromCorners(8, 60, 15, 71)}, // cell off the sheet
        {255, {8, 12}, Rect::fromCorners(16, 470, 23, 481)},
    };
    for (const auto& g : glyphs) {
        EXPECT_EQ(font->getGlyphSize(g.c), g.size) << g.c;
        EXPECT_EQ(font->getGlyphTextureCoords(g.c), g.texture) << g.c;
        // With no spacing and no fixed width, the pen moves by exactly the measured width.
        EXPECT_EQ(font->getGlyphAdvance(g.c), g.size.width()) << g.c;
    }
    // Codes below the first glyph have no cell to measure. The space takes its width from
    // space-width, while the line feed, and 127 although it lies above 'A', get a width of 1.
    EXPECT_EQ(font->getGlyphSize(32), Size(4, 12));
    EXPECT_EQ(font->getGlyphSize(10), Size(1, 12));
    EXPECT_EQ(font->getGlyphSize(127).width(), 1);
    EXPECT_EQ(font->getGlyphAdvance(127), 1);
    EXPECT_EQ(font->getGlyphAdvance(20), 0);
}

TEST_F(FontFiles, FixedWidthSpacingAndOffsetsComeFromTheDescription)
{
    // The sheet is fully transparent, so measuring would give the cell width of 8. A width of 6
    // can come from nothing but fixed-glyph-width.
    writeSheet("glyphs.png", Size(80, 10), {});
    writeFont("fixed.qxfont", "fixed", "  fixed-glyph-width: 6\n  spacing: 1 3\n  y-offset: 2\n");
    ASSERT_TRUE(g_fonts.importFont("/fixed.qxfont"));
    auto font = g_fonts.getFont("fixed");
    EXPECT_EQ(font->getGlyphSize('x'), Size(6, 12));
    // The fixed width of 6 does not apply to the space.
    EXPECT_EQ(font->getGlyphSize(' '), Size(8, 12)); // space width defaults to the cell
    EXPECT_EQ(font->getGlyphSpacing(), Size(1, 3));
    EXPECT_EQ(font->getYOffset(), 2);
}

TEST_F(FontFiles, DefaultsFollowImportOrderAndFlags)
{
    writeSheet("glyphs.png", Size(16, 10), {});
    writeFont("a.qxfont", "a");
    writeFont("b.qxfont", "b");
    writeFont("c.qxfont", "c", "  default: true\n");
    writeFont("d.qxfont", "d", "  widget-default: true\n");

    ASSERT_TRUE(g_fonts.importFont("/a"));
    ASSERT_TRUE(g_fonts.importFont("/b"));
    // Holding the pointer keeps the first "a" alive to the end of the test. Its address cannot be
    // reused, so the later comparison with the replacement is meaningful.
    const auto a = g_fonts.getFont("a");
    EXPECT_EQ(g_fonts.getDefaultFont(), a);
    // Two fonts without flags already part the two defaults: the general one stays with "a", the
    // widget one is "b".
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), g_fonts.getFont("b"));
    ASSERT_TRUE(g_fonts.importFont("/c"));
    // A flag overrides the import order and takes the default from a font that already had it.
    EXPECT_EQ(g_fonts.getDefaultFont(), g_fonts.getFont("c"));
    ASSERT_TRUE(g_fonts.importFont("/d"));
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), g_fonts.getFont("d"));

    // Importing a name again replaces the font; the default keeps the old object.
    ASSERT_TRUE(g_fonts.importFont("/a"));
    // The second import of "a" takes the place of the first under the same name, so the count
    // stays at four.
    EXPECT_EQ(g_fonts.getFontCount(), 4u);
    EXPECT_NE(g_fonts.getFont("a"), a);
    EXPECT_TRUE(g_fonts.getFont("a"));
}

TEST_F(FontFiles, FailedImportsLogAndRegisterNothing)
{
    writeSheet("glyphs.png", Size(16, 10), {});
    writeFont("a.qxfont", "a");
    ASSERT_TRUE(g_fonts.importFont("/a"));
    // Kept so that the default can be compared with this object after the manager no longer lists
    // it by name.
    const auto a = g_fonts.getFont("a");

    struct Bad
    {
        const char* file;
        std::string text;
    };
    // One fault per file: a missing height, a missing glyph-size, a cell of zero width, a first
    // glyph that does not fit a byte, a height that is not a number, and a document with no Font
    // node.
    const Bad bad[] = {
        // Names "a" but lacks a height: the old "a" is gone as well.
        {"broken.qxfont", "Font\n  name: a\n  texture: glyphs\n  glyph-size: 8 10\n"},
        {"nosize.qxfont", "Font\n  name: n\n  texture: glyphs\n  height: 12\n"},
        {"zerocell.qxfont", "Font\n  name: z\n  texture: glyphs\n  height: 12\n  glyph-size: 0 10\n"},
        {"badfirst.qxfont", "Font\n  name: f\n  texture: glyphs\n  height: 12\n  glyph-size: 8 10\n  first-glyph: 300\n"},
        {"notint.qxfont", "Font\n  name: i\n  texture: glyphs\n  height: twelve\n  glyph-size: 8 10\n"},
        {"nofont.qxfont", "Other\n  name: o\n"},
    };
    for (const auto& b : bad) {
        writeFile(m_root / b.file, b.text);
        gltest::LogCapture log;
        EXPECT_FALSE(g_fonts.importFont(std::string("/") + b.file)) << b.file;
        EXPECT_EQ(log.count("Unable to load font from file '/" + std::string(b.file) + "'"), 1u) << b.file;
    }
    EXPECT_FALSE(g_fonts.fontExists("a"));
    EXPECT_EQ(g_fonts.getFontCount(), 0u);
    // Losing its name does not take the default away: the default pointer still holds the old "a"
    // while the list of fonts is empty.
    EXPECT_EQ(g_fonts.getDefaultFont(), a);

    gltest::LogCapture log;
    EXPECT_FALSE(g_fonts.importFont("/missing"));
    EXPECT_EQ(log.count("Unable to load font from file"), 1u);
}

// Limits are checked on the numbers as read. Products or sums of values near 2147483647 would
// overflow an int, which is undefined behaviour, so a refusal has to come before they are used.
TEST_F(FontFiles, ExtremeNumbersAreRefusedBeforeAnyArithmetic)
{
    writeSheet("glyphs.png", Size(16, 10), {{1, 1}});
    const std::string head = "Font\n  name: x\n  texture: glyphs\n";
    struct Bad
    {
        const char* lines;
        const char* error;
    };
    // Each case pairs the faulty lines with the reason expected in the log. 2147483648 is one more
    // than an int can hold, so it fails in the cast, whereas 2147483647 is read correctly and then
    // fails the range check.
    const Bad bad[] = {
        {"  height: 12\n  glyph-size: 2147483647 2147483647\n", "glyph-size 2147483647x2147483647 is larger than"},
        {"  height: 12\n  glyph-size: 0 0\n", "glyph-size 0x0 must be at least 1x1"},
        {"  height: 12\n  glyph-size: -8 -10\n", "glyph-size -8x-10 must be at least 1x1"},
        {"  height: 2147483647\n  glyph-size: 8 10\n", "height 2147483647 is out of range"},
        {"  height: -2147483648\n  glyph-size: 8 10\n", "height -2147483648 is out of range"},
        {"  height: 2147483648\n  glyph-size: 8 10\n", "failed to cast node value '2147483648'"},
        {"  height: 12\n  glyph-size: 8 10\n  space-width: 2147483647\n", "space-width 2147483647 is out of range"},
        {"  height: 12\n  glyph-size: 8 10\n  space-width: -2147483648\n", "space-width -2147483648 is out of range"},
        {"  height: 12\n  glyph-size: 8 10\n  fixed-glyph-width: 2147483647\n",
         "fixed-glyph-width 2147483647 is out of range"},
        {"  height: 12\n  glyph-size: 8 10\n  fixed-glyph-width: -2147483648\n",
         "fixed-glyph-width -2147483648 is out of range"},
        {"  height: 12\n  glyph-size: 8 10\n  y-offset: 2147483647\n", "y-offset 2147483647 is out of range"},
        {"  height: 12\n  glyph-size: 8 10\n  spacing: 2147483647 -2147483648\n",
         "spacing width 2147483647 is out of range"},
    };
    for (const auto& b : bad) {
        writeFile(m_root / "x.qxfont", head + b.lines);
        // The cases share one file name, so a fresh capture per case is what ties the single
        // expected message to the lines under test.
        gltest::LogCapture log;
        EXPECT_FALSE(g_fonts.importFont("/x.qxfont")) << b.lines;
        EXPECT_EQ(log.count("Unable to load font from file '/x.qxfont'"), 1u) << b.lines;
        EXPECT_EQ(log.count(b.error), 1u) << b.lines;
    }
    EXPECT_EQ(g_fonts.getFontCount(), 0u);

    // The largest numbers allowed, over a sheet narrower than one cell: the glyphs
    // are measured inside the sheet and laid out without overflow.
    writeFile(m_root / "big.qxfont", head + "  height: 16384\n  glyph-size: 16384 16384\n  space-width: 16384\n"
                                            "  spacing: 16384 16384\n  y-offset: 16384\n  first-glyph: 33\n");
    // This import uses the name "x" that all the refused descriptions used, so earlier failures
    // must not stand in the way of a good one.
    ASSERT_TRUE(g_fonts.importFont("/big.qxfont"));
    const auto font = g_fonts.getFont("x");
    EXPECT_EQ(font->getGlyphSize('!'), Size(2, 16384)); // the pixel at (1, 1) of the one cell
    // A sheet 16 wide holds no full cell of 16384, yet one cell per row is still assumed. Code 255
    // is glyph 222 from '!', so it sits in column 0 of row 222, off the sheet and with the full
    // cell width.
    EXPECT_EQ(font->getGlyphTextureCoords(255), Rect::fromCorners(0, 222 * 16384, 16383, 223 * 16384 - 1));
    std::vector<Point> positions;
    Size box;
    // Both box sides come to 4 * 16384 = 65536. Across, these are the widths of 'a' and 'b' and
    // two gaps; down, two lines, one line gap and the y-offset.
    font->layoutGlyphs("a b\nc", Fw::AlignCenter, positions, &box);
    // The space lies below the first glyph and has no advance.
    EXPECT_EQ(box, Size(2 * 16384 + 2 * 16384, 16384 + 16384 + 2 * 16384));
}

TEST_F(FontFiles, UnknownNamesGiveTheDefaultFont)
{
    writeSheet("glyphs.png", Size(16, 10), {});
    writeFont("a.qxfont", "a");
    ASSERT_TRUE(g_fonts.importFont("/a"));
    {
        gltest::LogCapture log;
        // An unknown name is not an error for the caller: the lookup logs it and falls back to the
        // default, which is "a" here.
        EXPECT_EQ(g_fonts.getFont("nope"), g_fonts.getFont("a"));
        EXPECT_EQ(log.count("Font 'nope' not found"), 1u);
    }
    g_fonts.clearFonts();
    // Clearing drops the defaults along with the names, so the fallback has nothing to give and
    // the result is null.
    EXPECT_FALSE(g_fonts.getFont("a"));
    EXPECT_FALSE(g_fonts.getDefaultWidgetFont());
}

TEST_F(FontFiles, MissingSheetLeavesAFontThatDrawsNothing)
{
    // No sheet is written here. The import still succeeds, because the height and the cell size
    // come from the description alone.
    writeFont("a.qxfont", "a");
    ASSERT_TRUE(g_fonts.importFont("/a"));
    auto font = g_fonts.getFont("a");
    EXPECT_FALSE(font->getTexture());
    EXPECT_EQ(font->getGlyphHeight(), 12);
    std::vector<Point> positions;
    Size box;
    // Layout works without a texture, so text can still be placed; it is the step that makes the
    // drawing coordinates that comes back empty.
    font->layoutGlyphs("ab", Fw::AlignTopLeft, positions, &box);
    EXPECT_TRUE(font->getDrawTextCoords("ab", box, Fw::AlignTopLeft, Rect(0, 0, 50, 50), positions).empty());
}

TEST_F(FontFiles, TrueTypeFontsAreSearchedAndNamedBySize)
{
    if (!copyDejaVu("data/fonts/ttf/fonts/DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // "fonts/DejaVuSans" is found as /data/fonts/ttf/fonts/DejaVuSans.ttf.
    EXPECT_EQ(g_fonts.loadTTFFont("fonts/DejaVuSans", 12), "DejaVuSans_12");
    ASSERT_TRUE(g_fonts.fontExists("DejaVuSans_12"));
    // The path may carry its extension or leave it out. The size becomes part of the name, so two
    // sizes of one file stand side by side.
    ASSERT_TRUE(g_fonts.importFontWithSize("fonts/DejaVuSans.ttf", 16));
    EXPECT_TRUE(g_fonts.fontExists("DejaVuSans_16"));
    // TrueType fonts follow the same rule as descriptions: a later import without a flag leaves
    // the default alone.
    EXPECT_EQ(g_fonts.getDefaultFont(), g_fonts.getFont("DejaVuSans_12"));

    auto font = g_fonts.getFont("DejaVuSans_12");
    ASSERT_TRUE(font->getTexture());
    EXPECT_TRUE(font->getTexture()->isSmooth());
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));
    // The space is never drawn, and the line feed keeps a fixed size.
    EXPECT_EQ(font->getGlyphSize(' ').width(), 0);
    // Size and advance are separate for these fonts: the size covers the picture, the advance
    // moves the pen. The space has no picture but still moves the pen.
    EXPECT_GT(font->getGlyphAdvance(' '), 0);
    EXPECT_EQ(font->getGlyphSize(10), Size(1, font->getGlyphHeight()));
    EXPECT_EQ(font->getGlyphAdvance(10), 0);
    EXPECT_EQ(font->getGlyphAdvance(127), 1);
    // 16 x 16 cells of the widest and tallest glyph plus 2.
    EXPECT_EQ(font->getTexture()->getWidth() % 16, 0);
    // The sheet has 16 columns, so a sixteenth of its width is one cell, and a glyph's picture
    // starts at the left edge of its cell.
    EXPECT_EQ(font->getGlyphTextureCoords('A').left() % (font->getTexture()->getWidth() / 16), 0);

    // No glyph is cut at the top or the bottom of the line.
    for (int c = 33; c < 256; ++c) {
        // The loop counts in an int and casts here, since a uint8_t counter would wrap from 255 to
        // 0 and never end the loop.
        const Size size = font->getGlyphSize(static_cast<uint8_t>(c));
        if (size.height() < 1 || c == 127)
            continue;
        const Point offset = font->getGlyphOffset(static_cast<uint8_t>(c));
        EXPECT_GE(offset.y, 0) << c;
        EXPECT_LE(offset.y + size.height(), font->getGlyphHeight()) << c;
        // Equal sizes in the sheet and on the line mean that a glyph is copied one to one, without
        // scaling.
        EXPECT_EQ(font->getGlyphTextureCoords(static_cast<uint8_t>(c)).size(), size) << c;
    }
}

TEST_F(FontFiles, StrokedTrueTypeFontsAreWiderAndNamedByStroke)
{
    if (!copyDejaVu("fonts/DejaVuSans.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string plain = g_fonts.loadTTFFont("/fonts/DejaVuSans.ttf", 16);
    // The stroke width and colour go into the name, so the stroked font does not replace the plain
    // one of the same size.
    const std::string stroked = g_fonts.loadTTFFont("/fonts/DejaVuSans.ttf", 16, 2, Color(0, 0, 0, 255));
    EXPECT_EQ(plain, "DejaVuSans_16");
    EXPECT_EQ(stroked, "DejaVuSans_16_s2_000000ff");
    // The name is cut after the last separator of either kind and loses just its last extension,
    // so "a\\b/c.d.ttf" leaves "c.d". The colour follows as red, green, blue and alpha in hex:
    // 255, 128, 0, 64 give ff800040.
    EXPECT_EQ(TTFLoader::fontName("a\\b/c.d.ttf", 9, 1, Color(255, 128, 0, 64)), "c.d_9_s1_ff800040");

    auto a = g_fonts.getFont(plain);
    auto b = g_fonts.getFont(stroked);
    // The whole stroke width of 2 is added to the advance once, so stroked neighbours do not run
    // into each other.
    for (uint8_t c : {'a', 'W', '0'})
        EXPECT_EQ(b->getGlyphAdvance(c), a->getGlyphAdvance(c) + 2) << c;
    EXPECT_GT(b->getGlyphSize('a').width(), a->getGlyphSize('a').width());
}

TEST_F(FontFiles, TrueTypeFailuresLogAndReturnNothing)
{
    writeFile(m_root / "junk.ttf", "not a font at all");
    writeFile(m_root / "empty.ttf", "");
    struct Case
    {
        const char* file;
        const char* loaderError;
    };
    // The files fail at different steps: one is not found, one is read but is no font, and one has
    // no bytes to read.
    const Case cases[] = {
        {"/nowhere.ttf", "TTF font file not found: /nowhere.ttf (searched in /data/fonts/ and other locations)"},
        {"/junk.ttf", "Failed to load TTF font: /junk.ttf"},
        {"/empty.ttf", "Failed to read TTF file: /empty.ttf"},
    };
    for (const auto& c : cases) {
        gltest::LogCapture log;
        EXPECT_FALSE(g_fonts.importFont(c.file)) << c.file;
        // At least one rather than exactly one, because for junk.ttf the loader's message and the
        // general one checked next are the same text.
        EXPECT_GE(log.count(c.loaderError), 1u) << c.file;
        EXPECT_GE(log.count(std::string("Failed to load TTF font: ") + c.file), 1u) << c.file;
    }
    EXPECT_EQ(g_fonts.getFontCount(), 0u);

    // A condition instead of a skip, so the checks after TTFLoader::terminate run on systems
    // without the font too.
    if (copyDejaVu("DejaVuSans.ttf")) {
        gltest::LogCapture log;
        EXPECT_EQ(g_fonts.loadTTFFont("/DejaVuSans.ttf", 0), "");
        EXPECT_EQ(log.count("Failed to set font size: /DejaVuSans.ttf"), 1u);
        // 16 x 16 cells of 400-pixel glyphs are past the image cap.
        EXPECT_EQ(g_fonts.loadTTFFont("/DejaVuSans.ttf", 400), "");
        EXPECT_EQ(log.count("needs a"), 1u);
    }

    TTFLoader::terminate();
    {
        gltest::LogCapture log;
        // The library check comes before the file search: the same message is expected even when
        // the font was never copied and the path leads nowhere.
        EXPECT_EQ(g_fonts.loadTTFFont("/DejaVuSans.ttf", 12), "");
        EXPECT_EQ(log.count("FreeType library not initialized. Call TTFLoader::init() first"), 1u);
    }
    // Puts the loader back into the state that SetUp left it in.
    TTFLoader::init();
}

} // namespace
