// Animated texts over the map: lifetime and removal on the map dispatcher, the
// numeric merge and stacking of Map::addAnimatedText, rise and fade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../map/worldfixture.h"
#include "game/things/animatedtext.h"
#include "graphics/bitmapfont.h"
#include "graphics/texture.h"

namespace {

using drawrecording::setMillis;
using namespace world;

// Checks how texts on the map merge, stack, expire, rise and fade, against a clock the tests set
// by hand. text() gives its texts a font with fixed glyph sizes, so widths and positions can be
// worked out exactly. The map tests go through add(), which polls the map dispatcher after adding,
// and read the result from the map's list. The drawing test calls onAppear() itself and reads the
// vertices that draw() records. Times are written as Start plus an age in milliseconds.
constexpr int64_t Start = 100'000;
const Position Square(100, 100, 7);

struct Drawn
{
    Rect rect;
    float alpha;
};

class AnimatedTextTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        font = std::make_shared<BitmapFont>("fixed");
        font->setGlyphHeight(10);
        font->setGlyphSpacing(Size(0, 0));
        // Printable ASCII, each glyph 6 wide and 10 high with no spacing, so two characters
        // measure 12 x 10.
        for (int c = 32; c < 127; ++c)
            font->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, 6, 10), Size(6, 10), Point(0, 0), 6);
        font->setTexture(std::make_shared<Texture>());
    }

    AnimatedTextPtr text(const std::string& value, int color = 18)
    {
        auto made = std::make_shared<AnimatedText>(value, color);
        made->setFont(font);
        return made;
    }

    // Adds the text and runs the map dispatcher as the text pass does.
    static void add(const AnimatedTextPtr& t)
    {
        g_map.addAnimatedText(t, Square);
        g_mapDispatcher.poll();
    }

    static std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        for (const auto& t : g_map.getAnimatedTexts())
            out.push_back(t->getText());
        return out;
    }

    // The rectangle and alpha of a text drawn this frame (none when not drawn).
    static std::vector<Drawn> draw(const AnimatedTextPtr& t, const Point& dest, const Rect& visible)
    {
        std::vector<Drawn> out;
        DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND);
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] {
            t->drawText(dest, visible);
            // Read inside the callback, while the pool still holds this frame's objects. One
            // rectangle spans all glyphs of an object, unlike drawrecording's record, which gives
            // one per quad.
            for (const auto& object : pool->getObjects(DrawOrder::FIRST)) {
                if (!object.coords || object.coords->getVertexArray().data().empty())
                    continue;
                const auto& v = object.coords->getVertexArray().data();
                float l = v[0], top = v[1], r = v[0], b = v[1];
                for (size_t i = 0; i < v.size(); i += 2) {
                    l = std::min(l, v[i]);
                    r = std::max(r, v[i]);
                    top = std::min(top, v[i + 1]);
                    b = std::max(b, v[i + 1]);
                }
                // The right and bottom vertex edges are exclusive while Rect takes inclusive
                // corners, so a right edge of 130 becomes 129.
                out.push_back({Rect(Point(int(l), int(top)), Point(int(r) - 1, int(b) - 1)),
                               object.state.color.aF()});
            }
        });
        pool->takeFrame();
        return out;
    }

    std::shared_ptr<BitmapFont> font;
};

TEST_F(AnimatedTextTest, YoungNumbersOfOneColourMerge)
{
    auto forty = text("40");
    add(forty);
    setMillis(Start + 100);
    add(text("25"));
    EXPECT_EQ(shown(), std::vector<std::string>{"65"}) << "merged, not listed";

    // A merge needs two whole numbers of the same colour, and a refused one leaves the first text
    // as it was.
    const struct
    {
        const char* first;
        const char* second;
        int secondColor;
        bool merges;
        const char* result;
    } cases[] = {
        {"-5", "12", 18, true, "7"},
        {"miss", "12", 18, false, "miss"},
        {"12", "miss", 18, false, "12"},
        {"12", "3", 19, false, "12"},
        {"2147483647", "1", 18, true, "2147483648"}, // summed wide
        {"12", "1.5", 18, false, "12"},
    };
    for (const auto& c : cases) {
        auto first = text(c.first);
        // Appears at the current clock value, so its age is zero and just the text and colour
        // decide.
        first->onAppear();
        EXPECT_EQ(first->mergeWith(text(c.second, c.secondColor)), c.merges) << c.first << " + " << c.second;
        EXPECT_EQ(first->getText(), c.result);
    }

    // Older than 0.4 of the duration: refused, and stacked above instead.
    setMillis(Start + 100 + 401);
    // The merged text is now 501 ms past its first appearance and 401 past the merge, over 400 by
    // either count.
    add(text("25"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"65", "25"}));
}

TEST_F(AnimatedTextTest, StackedTextsSitBelowTheYoungOnes)
{
    // Letters are not numbers, so nothing merges and each text stays on the list.
    add(text("a"));
    setMillis(Start + 100);
    auto second = text("b");
    add(second);
    EXPECT_EQ(second->getOffset(), Point(0, 7)) << "12 - 100 * 48 / 1000 = 7.2";
    setMillis(Start + 200);
    auto third = text("c");
    // The offset counts from b, the last one added, which is also 100 ms old.
    add(third);
    EXPECT_EQ(third->getOffset(), Point(0, 12)) << "7 + 7, at most 12";
    // By now c is 400 ms old, and a quarter of the duration is 250.
    setMillis(Start + 600);
    auto fourth = text("d");
    add(fourth);
    EXPECT_EQ(fourth->getOffset(), Point(0, 12)) << "the last is past a quarter: its own offset";
    EXPECT_EQ(fourth->getPosition(), Square);
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 4u);
}

TEST_F(AnimatedTextTest, LivesItsDurationOrHalfWhenOptimising)
{
    add(text("x"));
    setMillis(Start + 999);
    g_mapDispatcher.poll();
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u);
    setMillis(Start + 1000);
    g_mapDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    g_app.optimize(true); // no frames measured here: a slow frame rate
    // The clock still stands at Start + 1000, so half the duration ends at Start + 1500.
    add(text("y"));
    setMillis(Start + 1500);
    g_mapDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    g_app.optimize(false);

    // Not drawing texts: nothing is added.
    g_app.setDrawTexts(false);
    add(text("z"));
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    g_app.setDrawTexts(true);

    // A text no shared pointer holds cannot be shown.
    AnimatedText loose("1", 18);
    // No expectation follows: the test passes when this call returns without throwing.
    loose.onAppear();
}

TEST_F(AnimatedTextTest, RisesFortyEightPixelsAndFadesOverTheLastSixth)
{
    auto t = text("40"); // 12 x 10 pixels
    t->onAppear();
    const Rect visible(0, 0, 400, 400);
    auto drawn = draw(t, Point(100, 100), visible);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.topLeft(), Point(24 - 6 + 100, 8 + 100));
    EXPECT_FLOAT_EQ(drawn[0].alpha, 1.0f);

    setMillis(Start + 900);
    // The top is 108 - 43.2 = 64.8, cut to 64. The fade starts at 833.333 and has run 66.667 of
    // its 166.667 ms, which leaves an alpha of about 0.6.
    drawn = draw(t, Point(100, 100), visible);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.top(), static_cast<int>(100 + 8 - 48 * 0.9));
    EXPECT_NEAR(drawn[0].alpha, 1.0 - (900 - 833.333) / 166.667, 0.01);

    setMillis(Start + 1000);
    drawn = draw(t, Point(100, 100), visible);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.top(), 100 + 8 - 48);

    // Crossing the visible rectangle's edge hides it whole.
    setMillis(Start);
    t->onAppear();
    // The text starts at 100 + 24 - 6 = 118 and is 12 wide, so it covers x from 118 to 129. A
    // visible width of 129 ends at 128, and one of 130 just holds it.
    EXPECT_TRUE(draw(t, Point(100, 100), Rect(0, 0, 129, 400)).empty()) << "its right edge 129 lies past 128";
    EXPECT_EQ(draw(t, Point(100, 100), Rect(0, 0, 130, 400)).size(), 1u);
}

} // namespace
