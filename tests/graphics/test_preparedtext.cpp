// Prepared texts: layout on change only, coordinates cached per rectangle.
#include <gtest/gtest.h>

#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/preparedtext.h"
#include "graphics/texture.h"

namespace {

std::shared_ptr<BitmapFont> makeFont(int advance)
{
    auto font = std::make_shared<BitmapFont>("fixed");
    font->setGlyphHeight(10);
    font->setGlyphSpacing(Size(0, 0));
    for (int c = 32; c < 256; ++c)
        font->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, advance, 10), Size(advance, 10), Point(0, 0), advance);
    font->setTexture(std::make_shared<Texture>());
    return font;
}

TEST(PreparedText, WithoutFontNothingIsLaidOutOrFilled)
{
    PreparedText text;
    text.setText("abc");
    EXPECT_EQ(text.getTextSize(), Size(-1, -1));
    EXPECT_EQ(text.getAlign(), Fw::AlignCenter);
    text.draw(Rect(0, 0, 100, 20), Color::white);
    EXPECT_EQ(text.getCoords()->getVertexCount(), 0u);
    EXPECT_FALSE(text.getCachedRect().isValid());
}

TEST(PreparedText, CoordinatesAreFilledOncePerRectangle)
{
    PreparedText text;
    text.setText("abc");
    text.setFont(makeFont(5));
    EXPECT_EQ(text.getTextSize(), Size(15, 10));

    const Rect rect(0, 0, 100, 20);
    text.draw(rect, Color::white);
    ASSERT_EQ(text.getCoords()->getVertexCount(), 18u);
    // Centred: (100 - 15) / 2 = 42.
    EXPECT_EQ(text.getCoords()->getVertexArray().vertices()[0], 42.0f);

    // A second draw in the same rect reuses the buffer as it is.
    text.getCoords()->clear();
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getCoords()->getVertexCount(), 0u);
    text.draw(Rect(0, 0, 50, 20), Color::white);
    EXPECT_EQ(text.getCoords()->getVertexCount(), 18u);

    // The same text changes nothing; another text or font lays out again.
    text.setText("abc");
    EXPECT_EQ(text.getCachedRect(), Rect(0, 0, 50, 20));
    text.setText("abcd");
    EXPECT_FALSE(text.getCachedRect().isValid());
    EXPECT_EQ(text.getTextSize(), Size(20, 10));
    text.setFont(makeFont(2));
    EXPECT_EQ(text.getTextSize(), Size(8, 10));

    // Alignment changes take effect at the holder's update.
    text.setAlign(Fw::AlignTopLeft);
    text.update();
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getCoords()->getVertexArray().vertices()[0], 0.0f);
}

} // namespace
