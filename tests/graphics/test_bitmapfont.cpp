// Glyph layout, placement into rectangles, coordinate buffers and word wrapping on
// a synthetic font whose glyph tables are set in code (no files, no GL).
#include <gtest/gtest.h>

#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/texture.h"

namespace {

// Height 10; letters and bytes from 128 up are 5 wide, 'i' 2, space 3, '-' 4.
// Glyph c sits in the texture at (c * 8, 0).
std::shared_ptr<BitmapFont> makeFont(const Size& spacing = Size(0, 0), int yOffset = 0, bool textured = true)
{
    auto font = std::make_shared<BitmapFont>("synthetic");
    font->setGlyphHeight(10);
    font->setFirstGlyph(32);
    font->setYOffset(yOffset);
    font->setGlyphSpacing(spacing);
    for (int c = 32; c < 256; ++c) {
        int width = 5;
        if (c == 'i')
            width = 2;
        else if (c == ' ')
            width = 3;
        else if (c == '-')
            width = 4;
        font->setGlyph(static_cast<uint8_t>(c), Rect(c * 8, 0, width, 10), Size(width, 10), Point(0, 0), width);
    }
    font->setGlyph(10, Rect(), Size(1, 10), Point(0, 0), 0);
    if (textured)
        font->setTexture(std::make_shared<Texture>());
    return font;
}

struct LayoutCase
{
    const char* text;
    int align;
    Size spacing;
    Size box;
    std::vector<Point> positions; // of the bytes from 32 up, in order
};

TEST(BitmapFontLayout, PositionsAndBoxFollowAlignmentAndSpacing)
{
    const LayoutCase cases[] = {
        // The spacing follows every glyph but the last of each line.
        {"ab", Fw::AlignTopLeft, Size(1, 0), Size(11, 10), {{0, 0}, {6, 0}}},
        {"ab\nc", Fw::AlignTopLeft, Size(1, 2), Size(11, 22), {{0, 0}, {6, 0}, {0, 12}}},
        // Lines 12 and 5 wide: the narrower one starts at 3 centred, 7 right-aligned.
        {"aai\na", Fw::AlignHorizontalCenter, Size(0, 0), Size(12, 20), {{0, 0}, {5, 0}, {10, 0}, {3, 10}}},
        {"aai\na", Fw::AlignRight, Size(0, 0), Size(12, 20), {{0, 0}, {5, 0}, {10, 0}, {7, 10}}},
        {"a\n\nb", Fw::AlignTopLeft, Size(0, 0), Size(5, 30), {{0, 0}, {0, 20}}},
    };
    for (const auto& c : cases) {
        auto font = makeFont(c.spacing);
        std::vector<Point> positions;
        Size box;
        font->layoutGlyphs(c.text, c.align, positions, &box);
        EXPECT_EQ(box, c.box) << c.text;
        std::vector<Point> visible;
        const std::string text = c.text;
        for (size_t i = 0; i < text.size(); ++i) {
            if (static_cast<uint8_t>(text[i]) >= 32)
                visible.push_back(positions[i]);
        }
        EXPECT_EQ(visible, c.positions) << c.text;
    }
}

TEST(BitmapFontLayout, EmptyTextControlBytesAndThePositionsVector)
{
    auto font = makeFont(Size(0, 0), 3);
    std::vector<Point> positions(6, Point(99, 99));
    Size box;
    font->layoutGlyphs("", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(box, Size(0, 13));

    // A tab gets no position and no advance; the vector never shrinks.
    font->layoutGlyphs("a\tb", Fw::AlignTopLeft, positions, &box);
    EXPECT_EQ(positions.size(), 6u);
    EXPECT_EQ(positions[1], Point(99, 99));
    EXPECT_EQ(positions[2], Point(5, 0));
    EXPECT_EQ(box, Size(10, 13));

    std::vector<Point> grown;
    font->layoutGlyphs("abc", Fw::AlignTopLeft, grown);
    EXPECT_EQ(grown.size(), 3u);
}

TEST(BitmapFontPlacement, GlyphsAreAlignedInTheRectAndClippedToIt)
{
    auto font = makeFont();
    std::vector<Point> positions;
    Size box;
    font->layoutGlyphs("ab", Fw::AlignRight | Fw::AlignBottom, positions, &box);

    // Box 10 x 10 right- and bottom-aligned in an 8 x 12 rect at (100, 50): "a" sticks
    // out 2 pixels on the left, so it starts at the edge and 2 pixels later in the source.
    auto coords = font->getDrawTextCoords("ab", box, Fw::AlignRight | Fw::AlignBottom, Rect(100, 50, 8, 12), positions);
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[0].first, Rect::fromCorners(100, 52, 102, 61));
    EXPECT_EQ(coords[0].second, Rect::fromCorners('a' * 8 + 2, 0, 'a' * 8 + 4, 9));
    EXPECT_EQ(coords[1].first, Rect::fromCorners(103, 52, 107, 61));
    EXPECT_EQ(coords[1].second, Rect('b' * 8, 0, 5, 10));

    // Centred in 20 x 20: offsets 5 and 5. Top-left in a 3 x 4 rect: "a" cut at the
    // right and bottom, "b" outside and skipped.
    font->layoutGlyphs("ab", Fw::AlignCenter, positions, &box);
    coords = font->getDrawTextCoords("ab", box, Fw::AlignCenter, Rect(0, 0, 20, 20), positions);
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[0].first, Rect(5, 5, 5, 10));
    coords = font->getDrawTextCoords("ab", box, Fw::AlignTopLeft, Rect(0, 0, 3, 4), positions);
    ASSERT_EQ(coords.size(), 1u);
    EXPECT_EQ(coords[0].first, Rect(0, 0, 3, 4));
    EXPECT_EQ(coords[0].second, Rect('a' * 8, 0, 3, 4));

    // Nothing for an invalid rect or a font without texture.
    EXPECT_TRUE(font->getDrawTextCoords("ab", box, Fw::AlignTopLeft, Rect(), positions).empty());
    auto bare = makeFont(Size(0, 0), 0, false);
    EXPECT_TRUE(bare->getDrawTextCoords("ab", box, Fw::AlignTopLeft, Rect(0, 0, 20, 20), positions).empty());
    CoordsBuffer buffer;
    buffer.addRect(Rect(0, 0, 1, 1));
    bare->fillTextCoords(buffer, "ab", box, Fw::AlignTopLeft, Rect(0, 0, 20, 20), positions);
    EXPECT_EQ(buffer.getVertexCount(), 0u);
}

TEST(BitmapFontPlacement, CoordsBuffersHoldTwoTrianglesPerGlyph)
{
    auto font = makeFont();
    std::vector<Point> positions;
    Size box;
    font->layoutGlyphs("a b", Fw::AlignTopLeft, positions, &box);
    CoordsBuffer coords;
    font->fillTextCoords(coords, "a b", box, Fw::AlignTopLeft, Rect(10, 20, 100, 100), positions);
    // Three glyphs, the space included: it has a size in this font.
    ASSERT_EQ(coords.getVertexCount(), 18u);
    ASSERT_EQ(coords.getTextureCoordCount(), 18u);
    const float* v = coords.getVertexArray().vertices();
    const std::vector<float> firstGlyph(v, v + 12);
    EXPECT_EQ(firstGlyph, (std::vector<float>{10, 20, 15, 20, 10, 30, 10, 30, 15, 20, 15, 30}));
    const float* t = coords.getTextureCoordArray().vertices();
    const float a = 'a' * 8;
    EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{a, 0, a + 5, 0}));
}

TEST(BitmapFontPlacement, ColourRunsSplitGlyphsByColour)
{
    auto font = makeFont();
    std::vector<Point> positions;
    Size box;
    font->layoutGlyphs("abcd", Fw::AlignTopLeft, positions, &box);
    const Rect rect(0, 0, 100, 20);
    const Color red(255, 0, 0), green(0, 255, 0);

    BitmapFont::ColorCoords output;
    // Run 0 colours from index 0 whatever its start.
    font->fillTextColorCoords(output, "abcd", {{1, red}, {2, green}, {3, red}}, box, Fw::AlignTopLeft, rect, positions);
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[0].first, red);
    EXPECT_EQ(output[0].second->getVertexCount(), 18u); // "a", "b" and "d"
    EXPECT_EQ(output[1].first, green);
    EXPECT_EQ(output[1].second->getVertexCount(), 6u); // "c"
    EXPECT_EQ(output[1].second->getVertexArray().vertices()[0], 10.0f);

    font->fillTextColorCoords(output, "abcd", {}, box, Fw::AlignTopLeft, rect, positions);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].first.rgba(), 0u);
    EXPECT_EQ(output[0].second->getVertexCount(), 24u);
}

struct WrapCase
{
    const char* name;
    std::string text;
    int width;
    TextWrapOptions options;
    std::string expected;
};

TextWrapOptions with(int overflowWrap, int hyphens, int wordBreak = 0, bool keepCjk = false)
{
    TextWrapOptions options;
    options.overflowWrap = overflowWrap;
    options.hyphens = hyphens;
    options.wordBreak = wordBreak;
    options.keepCjkTogether = keepCjk;
    return options;
}

TEST(BitmapFontWrap, BreaksFollowTheOptions)
{
    using O = TextWrapOptions;
    const std::string cjk = "\xE4\xB8\x80"; // U+4E00, three bytes of width 5
    const WrapCase cases[] = {
        {"second word moves down", "hello world", 35, {}, "hello \nworld"},
        {"fits", "hello world", 55, {}, "hello world"},
        {"tab becomes space", "ab\tcd", 100, {}, "ab cd"},
        {"line feed resets", "abcd\nabcd", 20, {}, "abcd\nabcd"},
        {"after a dash", "ab-cd", 15, {}, "ab-\ncd"},
        {"break-word auto hyphen", "abcdefgh", 20, with(O::OverflowWrapBreakWord, O::HyphensAuto), "abcd-\nefgh"},
        {"anywhere auto hyphen", "abcdefgh", 20, with(O::OverflowWrapAnywhere, O::HyphensAuto), "abcd-\nefgh"},
        {"break-word manual", "abcdefgh", 20, with(O::OverflowWrapBreakWord, O::HyphensManual), "abcd\nefgh"},
        {"overflow normal", "abcdefgh", 20, with(O::OverflowWrapNormal, O::HyphensAuto), "abcd\nefgh"},
        {"break-all", "abcdefgh", 20, with(O::OverflowWrapNormal, O::HyphensAuto, O::WordBreakBreakAll),
         "abcd-\nefgh"},
        {"soft hyphen manual", "abc\xC2\xAD" "def", 20, with(O::OverflowWrapNormal, O::HyphensManual), "abc-\ndef"},
        {"soft hyphen none", "abc\xC2\xAD" "def", 20, with(O::OverflowWrapNormal, O::HyphensNone), "abc\ndef"},
        {"soft hyphen kept when not handled", "ab\xC2\xAD", 100, [] { TextWrapOptions o; o.handleSoftHyphen = false; return o; }(),
         "ab\xC2\xAD"},
        {"zero-width space", "abc\xE2\x80\x8B" "def", 20, {}, "abc\ndef"},
        {"no-break space keeps words", "a b\xC2\xA0" "cd", 25, {}, "a \nb\xC2\xA0" "cd"},
        {"word joiner keeps words", "a b\xE2\x81\xA0" "c", 25, {}, "a \nb\xE2\x81\xA0" "c"},
        {"cjk breaks anywhere", cjk + cjk + cjk, 35, with(O::OverflowWrapNormal, O::HyphensAuto),
         cjk + cjk + "-\n" + cjk},
        {"cjk kept together", cjk + cjk + cjk, 35, with(O::OverflowWrapNormal, O::HyphensAuto, 0, true),
         cjk + cjk + "\n" + cjk},
        {"width below one", "abcdef", 0, {}, "abcdef"},
        {"empty", "", 10, {}, ""},
    };
    auto font = makeFont();
    // The form that writes into a caller's buffer gives the same, over whatever the
    // buffer held, even when the text is the buffer's own.
    std::string reused = "what the buffer held before";
    for (const auto& c : cases) {
        EXPECT_EQ(font->wrapText(c.text, c.width, c.options), c.expected) << c.name;
        font->wrapText(c.text, c.width, c.options, nullptr, reused);
        EXPECT_EQ(reused, c.expected) << c.name << ", into a used buffer";
        std::string own = c.text;
        font->wrapText(own, c.width, c.options, nullptr, own);
        EXPECT_EQ(own, c.expected) << c.name << ", over its own text";
    }
}

TEST(BitmapFontWrap, SpacingCountsInCharacterWidths)
{
    // With one pixel of spacing a letter takes 6: four letters need 24.
    auto font = makeFont(Size(1, 0));
    EXPECT_EQ(font->wrapText("abcdefgh", 24, with(TextWrapOptions::OverflowWrapNormal, 0)), "abcd\nefgh");
    EXPECT_EQ(font->wrapText("abcdefgh", 23, with(TextWrapOptions::OverflowWrapNormal, 0)), "abc\ndef\ngh");
}

TEST(BitmapFontWrap, InsertedCharactersMoveLaterColourRuns)
{
    auto font = makeFont();
    const Color red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);

    // The line feed goes in at 6: the run at 8 ("r") moves to 9, those before stay.
    BitmapFont::ColorRuns runs{{0, red}, {2, green}, {8, blue}};
    EXPECT_EQ(font->wrapText("hello world", 35, {}, &runs), "hello \nworld");
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[1].first, 2);
    EXPECT_EQ(runs[2].first, 9);

    // A hyphen and a line feed both count; dropped characters do not move runs.
    runs = {{0, red}, {5, green}};
    EXPECT_EQ(font->wrapText("abcdefgh", 20, with(TextWrapOptions::OverflowWrapBreakWord, TextWrapOptions::HyphensAuto),
                             &runs),
              "abcd-\nefgh");
    EXPECT_EQ(runs[1].first, 7);
    runs = {{0, red}, {5, green}};
    EXPECT_EQ(font->wrapText("ab\xE2\x80\x8B" "cd", 100, {}, &runs), "abcd");
    EXPECT_EQ(runs[1].first, 5);
}

} // namespace
