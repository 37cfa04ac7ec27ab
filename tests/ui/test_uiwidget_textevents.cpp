// Coloured text and text events: the markup scanners as tables, colour runs,
// event offsets in the final text, hit areas per line through wrapping, dashed
// underlines, listeners, and text clicks.
#include <chrono>

#include "graphics/bitmapfont.h"
#include "core/threadpool.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "ui/uiwidgetmarkup.h"
#include "uitest.h"

namespace {

// Checks markup at two levels. The scanner tests pass literal strings to the uimarkup functions
// and compare what they find; the fixture tests put the same markup on a 300 x 40 widget and read
// back its text, colour runs, event offsets, hit rectangles and underline. The font makes each
// printable byte 6 x 10 pixels, so an expected x is a byte offset times 6, or times 12 at scale 2.
// Hit areas follow from the layout, so a changed text or size needs its layout pass before the
// areas are read.
std::shared_ptr<BitmapFont> fixedFont()
{
    static const auto font = [] {
        auto f = std::make_shared<BitmapFont>("fixed6");
        f->setGlyphHeight(10);
        f->setGlyphSpacing(Size(0, 0));
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end. Bytes from 128 up get a glyph too, so each byte of a UTF-8 character advances by 6.
        for (int c = 32; c < 256; ++c)
            f->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, 6, 10), Size(6, 10), Point(0, 0), 6);
        // A line break has no width, so it adds nothing to the line it ends.
        f->setGlyph(10, Rect(), Size(0, 10), Point(0, 0), 0);
        f->setTexture(std::make_shared<Texture>());
        return f;
    }();
    return font;
}

TEST(MarkupScanner, ColourPieces)
{
    struct Case
    {
        const char* text;
        const char* found; // "text|colour;..." in order
    };
    // The last comma with something after it splits text from colour: "{a,b, #ff0000}" gives
    // "a,b", but "{a, b,}" falls back to the first comma. Spaces before the colour are skipped
    // unless nothing else is left, and those after it stay. A piece starts at the first open brace
    // and cannot run past a closing one.
    for (const Case& c : std::vector<Case>{
             {"plain", ""},
             {"{a, red}", "a|red"},
             {"{a,b, #ff0000}", "a,b|#ff0000"},
             {"x{a,  blue }y", "a|blue "},
             {"{a,  }", "a| "},
             {"{a,}", ""},
             {"{,red}", ""},
             {"{a, b,}", "a|b,"},
             {"{x {a, red}", "x {a|red"},
             {"{no comma} {b, green}", "b|green"},
             {"{a, red}{b, blue}", "a|red;b|blue"},
             {"{open, red", ""},
         }) {
        std::string found;
        for (const auto& m : uimarkup::findColorMatches(c.text))
            found += (found.empty() ? "" : ";") + m.text + "|" + m.color;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(MarkupScanner, EventSpansAndLongTexts)
{
    struct Case
    {
        const char* text;
        const char* found;
    };
    // A line break inside a pair voids that pair only, so "c" is still found. A second opener
    // before the closer counts as content, and an empty pair gives no match.
    for (const Case& c : std::vector<Case>{
             {"[text-event]a[/text-event] and [text-event]b[/text-event]", "a;b"},
             {"[text-event]a\nb[/text-event] [text-event]c[/text-event]", "c"},
             {"[text-event]x[text-event]y[/text-event]", "x[text-event]y"},
             {"[text-event]unclosed", ""},
             {"[text-event][/text-event]", ""},
         }) {
        std::string found;
        for (const auto& m : uimarkup::findEventMatches(c.text))
            found += (found.empty() ? "" : ";") + m.inner;
        EXPECT_EQ(found, c.found) << c.text;
    }
    // Removal is looser than matching: the markers go although a line break stands between them,
    // and the \x01 after the opener goes with them. The literal is split because "\x01b" would
    // read the b as another hex digit.
    EXPECT_EQ(uimarkup::removeEventMarkers("a[text-event]\x01" "b\nc[/text-event]d"), "ab\ncd");

    // Pathological markup costs one pass, never the stack.
    const std::string braces(200'000, '{');
    // Each opener is followed by a line break, so none can match. A scanner that searched for the
    // closer from every opener would cross up to 700,000 bytes 50,000 times.
    const std::string openers = [] {
        std::string t;
        for (int i = 0; i < 50'000; ++i)
            t += "[text-event]x\n";
        return t + "[/text-event]";
    }();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(uimarkup::findColorMatches(braces + "a,b}").size() == 1);
    EXPECT_TRUE(uimarkup::findEventMatches(openers).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(MarkupScanner, PositionMapSkipsConsumedSpacesAndInsertedBreaks)
{
    // Eight source bytes give nine entries: the last maps the end of the source, 8, to the end of
    // the wrapped text, 9, so an exclusive end offset can be mapped as well.
    const auto map = uimarkup::buildPositionMap("aa bb cc", "aa\nbb-\ncc");
    // a a ' ' b b ' ' c c  ->  a a \n b b - \n c c: each consumed space maps to
    // the byte after the breaks inserted for it.
    EXPECT_EQ(map, (std::vector<size_t>{0, 1, 3, 3, 4, 7, 7, 8, 9}));
}

class TextEventsTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        w = make("w");
        w->setFontPtr(fixedFont());
        w->setTextAlign(Fw::AlignTopLeft);
        w->setRect(Rect(0, 0, 300, 40));
    }
    UIWidgetPtr w;
};

TEST_F(TextEventsTest, ColouredTextRunsAndRetint)
{
    run("listen(w, 'onTextChange')");
    w->setColor(Color(255, 255, 255));
    w->setColoredText("Hi {you, #ff0000}! {a,b, #00ff00}");
    EXPECT_EQ(w->getText(), "Hi you! a,b");
    // Runs start at byte offsets of the text without markup: "Hi " fills 0 to 2, "you" 3 to 5, "!
    // " 6 and 7, and "a,b" starts at 8. The widget's own colour fills the gaps.
    const TextColorRuns want = {{0, Color(255, 255, 255)}, {3, Color(255, 0, 0)}, {6, Color(255, 255, 255)},
                                {8, Color(0, 255, 0)}};
    EXPECT_EQ(w->getTextColorRuns(), want);
    w->setColoredText("Hi you! a,b");
    EXPECT_EQ(takeEvents(), "w onTextChange Hi you! a,b |w onTextChange Hi you! a,b Hi you! a,b")
        << "an event on every call";
    EXPECT_EQ(w->getTextColorRuns().size(), 1u);
    w->setColoredText("");
    EXPECT_TRUE(w->getTextColorRuns().empty());

    w->setText("again");
    w->setText("again");
    EXPECT_TRUE(w->getTextColorRuns().empty());
}

TEST_F(TextEventsTest, EventOffsetsCountTheFinalText)
{
    // Neither the colour braces nor the event markers count in the offsets: "abx" takes bytes 0 to
    // 2, so "cd" is 3 up to but not including 5. The \x01 right after an opener turns the
    // underline off and is no part of the event's text.
    w->setColoredText("ab{x[text-event]cd[/text-event], red}[text-event]\x01" "ef[/text-event]");
    EXPECT_EQ(w->getText(), "abxcdef");
    const auto& events = w->getTextEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "cd");
    EXPECT_EQ(events[0].start, 3u);
    EXPECT_EQ(events[0].end, 5u);
    EXPECT_FALSE(events[0].noUnderline);
    EXPECT_EQ(events[1].text, "ef");
    EXPECT_EQ(events[1].start, 5u);
    EXPECT_TRUE(events[1].noUnderline);
}

TEST_F(TextEventsTest, AreasPerLineUnderlinedAndClickable)
{
    // Plain text keeps its markers until a listener is on.
    w->setText("go [text-event]north gate[/text-event] now");
    EXPECT_NE(w->getDrawText().find("[text-event]"), std::string::npos);
    w->setEventListener(EventTextClick);
    // The text is given again now that a listener is on, so that its markers are taken out. The
    // areas come from the glyph positions, hence the layout call before the hit area call.
    w->setText("go [text-event]north gate[/text-event] now", true);
    w->updateText();
    w->updateTextHitAreas();
    EXPECT_EQ(w->getText(), "go north gate now");
    ASSERT_EQ(w->getTextEventAreas().size(), 1u);
    EXPECT_EQ(w->getTextEventAreas()[0].rect, Rect(18, 0, 60, 10)) << "bytes 3..12 of a 6-pixel font";
    EXPECT_EQ(w->getTextByPos(Point(77, 9)), "north gate") << "edges included";
    EXPECT_EQ(w->getTextByPos(Point(78, 9)), "");
    // Dashes every 4 pixels from 18 to 77: 15 dashes of 6 vertices.
    EXPECT_EQ(w->getTextUnderlineBuffer()->getVertexCount(), 90u);

    run("listen(w, 'onTextClick', 'onClick')");
    w->onClick(Point(20, 5));
    w->onClick(Point(200, 5));
    EXPECT_EQ(takeEvents(), "w onTextClick north gate {20,5}|w onClick {20,5}|w onClick {200,5}");

    // Wrapped over two lines: two areas, each underlined.
    w->setTextWrap(true);
    // Ten glyphs fit in 60 pixels, so "gate" moves to a second line and the event splits: "north "
    // covers 6 glyphs from x 18, "gate" 4 glyphs from x 0 one line down.
    w->resize(60, 40);
    pump(); // the geometry pass wraps the text again
    w->updateTextHitAreas();
    EXPECT_EQ(w->getDrawText(), "go north \ngate now") << "the font keeps the space before the break";
    ASSERT_EQ(w->getTextEventAreas().size(), 2u);
    EXPECT_EQ(w->getTextEventAreas()[0].rect, Rect(18, 0, 36, 10));
    EXPECT_EQ(w->getTextEventAreas()[1].rect, Rect(0, 10, 24, 10));

    w->removeEventListener(EventTextHover);
    EXPECT_EQ(w->getTextEventAreas().size(), 2u) << "not on: nothing changes";
    w->removeEventListener(EventTextClick);
    EXPECT_TRUE(w->getTextEventAreas().empty());
    EXPECT_EQ(w->getTextUnderlineBuffer()->getVertexCount(), 0u);
}

TEST_F(TextEventsTest, ScaledTextKeepsItsSizeWhenDrawnAndHitsWhereItIsDrawn)
{
    // The light pool records without batching or frame buffer.
    g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    // A failed ASSERT returns from the test at once; the destructor ends the pools on that way out
    // too.
    struct Pools
    {
        ~Pools() { g_drawPools.terminate(); }
    } const pools;
    const auto drawn = [&] {
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { w->draw(w->getRect(), DrawPoolType::FOREGROUND); });
    };
    w->setFontScale(2.0f);
    w->setTextAutoResize(true);
    w->setEventListener(EventTextClick);
    w->setText("go [text-event]north[/text-event]");
    pump();
    ASSERT_EQ(w->getSize(), Size(96, 20)) << "8 glyphs of 6 x 10, twice as large";

    // Drawn by a pool worker, as the game draws the interface.
    g_threadPool->submit(drawn).get();
    EXPECT_EQ(w->getSize(), Size(96, 20));
    pump();
    EXPECT_EQ(w->getSize(), Size(96, 20));
    ASSERT_EQ(w->getTextEventAreas().size(), 1u);
    EXPECT_EQ(w->getTextEventAreas()[0].rect, Rect::fromCorners(36, 0, 95, 19)) << "bytes 3..7, magnified";
    EXPECT_EQ(w->getTextByPos(Point(95, 19)), "north");

    // Drawn here after a move: the areas follow, the size stays.
    w->setPosition(Point(10, 10));
    pump();
    drawn();
    EXPECT_EQ(w->getSize(), Size(96, 20));
    ASSERT_EQ(w->getTextEventAreas().size(), 1u);
    EXPECT_EQ(w->getTextEventAreas()[0].rect, Rect::fromCorners(46, 10, 105, 29));

    // Turning a listener on fits the widget to its text at the scale.
    w->removeEventListener(EventTextClick);
    // A size that does not fit the text is set first, so that the return to 96 x 20 can only come
    // from turning the listener on.
    w->resize(30, 30);
    w->setEventListener(EventTextClick);
    EXPECT_EQ(w->getSize(), Size(96, 20));
    EXPECT_EQ(w->getTextEventAreas().size(), 1u);
}

} // namespace
