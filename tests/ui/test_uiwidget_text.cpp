// A widget's text with a fixed-width synthetic font (every glyph 6 x 10 pixels):
// setting it, the overflow cut, wrapping, auto-size, font scale, the cached quads
// of the draw; TrueType font names and a real TrueType file.
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "core/eventdispatcher.h"
#include "core/qxmldocument.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/texture.h"
#include "graphics/ttfloader.h"
#include "support/fixedfont.h"
#include "support/tempdir.h"
#include "core/resourcemanager.h"
#include "drawnglyphs.h"
#include "game/allocationcount.h"
#include "uitest.h"

namespace {

std::shared_ptr<BitmapFont> fixedFont()
{
    static const auto font = testsupport::makeFixedFont("fixed", true);
    return font;
}

class TextTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        w = make("w");
        w->setFontPtr(fixedFont());
    }
    void TearDown() override
    {
        g_drawPools.terminate();
        UITest::TearDown();
    }

    DrawPool::DrawObjects frame(const Rect& rect)
    {
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { w->drawText(rect); });
        DrawPool* pool = g_drawPools.get(DrawPoolType::LIGHT);
        return pool->takeFrame() ? pool->getRenderingList() : DrawPool::DrawObjects{};
    }

    UIWidgetPtr w;
};

TEST_F(TextTest, SettingTheText)
{
    run("listen(w, 'onTextChange')");
    w->setText(std::string("abc\0def", 7));
    EXPECT_EQ(w->getText(), "abc") << "kept up to the zero byte";
    w->setText("abc");
    w->setText("xyz", true);
    EXPECT_EQ(takeEvents(), "w onTextChange abc ") << "same text: no event; quiet: no event";

    w->setTextOnlyUpperCase(true);
    w->setText("straße ok");
    EXPECT_EQ(w->getText(), "STRAßE OK") << "only ASCII letters change, UTF-8 bytes stay";
    w->clearText();
    EXPECT_EQ(w->getText(), "");
}

TEST_F(TextTest, ATextSetAgainAndAgainTakesNoNewRoomAndTellsTheOneBefore)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A console line's widget takes a new text for every line that arrives: it goes
    // over the buffer of the text before the last one, and the layout keeps its room.
    w->setRect(Rect(0, 0, 400, 20));
    const std::string lines[] = {"Server line 1000: the console keeps receiving",
                                 "Server line 1001: the console keeps receiving",
                                 "Server line 1002: the console keeps receiving"};
    for (const std::string& line : lines)
        w->setText(line);
    uint64_t made = 0;
    for (int i = 0; i < 6; ++i) {
        const uint64_t before = testalloc::threadCount();
        w->setText(lines[i % 3]);
        made += testalloc::threadCount() - before;
        EXPECT_EQ(w->getText(), lines[i % 3]);
    }
    EXPECT_EQ(made, 0u);

    run("listen(w, 'onTextChange')");
    w->setText("short");
    w->setText(w->getText() + "er");
    EXPECT_EQ(takeEvents(), "w onTextChange short " + lines[2] + "|w onTextChange shorter short");
}

TEST_F(TextTest, AWrappedLineTakesNoNewRoomFromItsSecondText)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A console's line widget wraps its text and gets a new line now and then, of
    // much the same length and at times a character or two longer: from its second
    // text on it neither copies nor wraps nor lays glyphs out into new room.
    struct Case
    {
        int width;
        const char* wrapped; // the text drawn for the last line below
    };
    for (const Case& c : {Case{400, "Server line 1000: the console keeps receiving"},
                          Case{120, "Server line 1000: \nthe console keeps \nreceiving"}}) {
        const UIWidgetPtr line = make("line");
        line->setFontPtr(fixedFont());
        line->setTextWrap(true);
        line->setRect(Rect(0, 0, c.width, 20));
        line->setText("Server line 7: the console keeps receiving");
        const std::string texts[] = {"Server line 19: the console keeps receiving",
                                     "Server line 31: the console keeps receiving",
                                     "Server line 43: the console keeps receiving!",
                                     "Server line 1000: the console keeps receiving"};
        for (const std::string& text : texts) {
            const uint64_t before = testalloc::threadCount();
            line->setText(text);
            EXPECT_EQ(testalloc::threadCount() - before, 0u) << c.width << ": " << text;
            EXPECT_EQ(line->getText(), text);
        }
        EXPECT_EQ(line->getDrawText(), c.wrapped);
    }
}

TEST_F(TextTest, OverflowCut)
{
    struct Case
    {
        uint16_t length;
        const char* character;
        const char* text;
        const char* drawn;
    };
    for (const Case& c : std::vector<Case>{{10, "...", "abcdefghijkl", "abcdefg..."},
                                           {10, "...", "abcdefghij", "abcdefghij"},
                                           {2, "...", "abcdefghij", "..."},
                                           {0, "...", "abcdefghijkl", "abcdefghijkl"},
                                           {4, "", "abcdefghij", "abcd"}}) {
        w->setTextOverflowLength(c.length);
        w->setTextOverflowCharacter(c.character);
        w->setText(c.text);
        EXPECT_EQ(w->getDrawText(), c.drawn) << c.length << " '" << c.character << "' " << c.text;
        w->setText("");
    }
}

TEST_F(TextTest, WrapAndAutoSize)
{
    // No rect yet: the widget takes the size of the unwrapped text.
    w->setTextWrap(true);
    w->setText("aaaa bbbb cccc");
    EXPECT_EQ(w->getDrawText(), "aaaa bbbb cccc");
    EXPECT_EQ(w->getSize(), Size(84, 10));

    w->resize(60, 10);
    w->setTextVerticalAutoResize(true);
    w->setTextHorizontalAutoResize(true);
    w->setText("aaaa bbbb cccc dd");
    EXPECT_EQ(w->getDrawText().find('\n') != std::string::npos, true) << w->getDrawText();
    EXPECT_EQ(w->getWidth(), 60) << "horizontal auto-resize does nothing while wrapping";
    EXPECT_EQ(w->getHeight(), w->getTextSize().height());
    EXPECT_GT(w->getHeight(), 10);

    // Re-wrapping follows the width in the geometry pass.
    w->setTextAutoResize(false);
    w->resize(200, 30);
    pump();
    EXPECT_EQ(w->getDrawText(), "aaaa bbbb cccc dd");

    auto scaled = make("scaled");
    scaled->setFontPtr(fixedFont());
    scaled->setFontScale(2.0f);
    scaled->setTextAutoResize(true);
    scaled->setText("ab");
    EXPECT_EQ(scaled->getSize(), Size(24, 20));
    auto small = make("small");
    small->setFontPtr(fixedFont());
    small->setFontScale(0.5f);
    small->setPaddingValues(1, 2, 3, 4);
    small->setTextAutoResize(true);
    small->setText("ab");
    EXPECT_EQ(small->getSize(), Size(18, 14)) << "sized as for scale 1";
    small->resizeToText();
    EXPECT_EQ(small->getSize(), Size(18, 14));
}

// A script whose geometry handler flips the text of a widget sized to its text:
// every new text resizes the widget at once, which raises the next geometry event.
// That chain once never ended; the widget now keeps its last size after 64 resizes
// made in geometry events, with one warning naming it, and the rest of the client
// runs. (The handler gives up after 100000 flips: a fault fails instead of hanging.)
TEST_F(TextTest, AGeometryHandlerThatKeepsChangingTheTextStopsResizingItsWidget)
{
    w->setTextAutoResize(true);
    w->setText("abc");
    pump();
    run(R"(
flips = 0
w.onGeometryChange = function(self)
  flips = flips + 1
  if flips < 100000 then self:setText(flips % 2 == 1 and 'a much longer text' or 'a') end
end
)");
    testsupport::LogMarker marker;
    bool eventRan = false;
    g_dispatcher.addEvent([&eventRan] { eventRan = true; });
    w->setText("abcd");
    EXPECT_EQ(w->getSize(), Size(24, 10)) << "a text set outside geometry events resizes at once";
    pump();
    EXPECT_TRUE(eventRan);
    EXPECT_EQ(eval<int>("flips"), 65) << "64 resizes, then the text changes alone";
    EXPECT_EQ(w->getText(), "a much longer text");
    EXPECT_EQ(w->getSize(), Size(6, 10)) << "keeps its last size";
    EXPECT_EQ(marker.lines(Fw::LogWarning),
              std::vector<std::string>{"Widget 'w' kept resizing to its text from geometry events (64 times); it "
                                       "keeps its size of 6x10 instead of 108x10"});
    pump();
    EXPECT_EQ(eval<int>("flips"), 65) << "nothing is left queued";

    // Later texts size it again; the same loop is stopped again without a new warning.
    w->setText("xy");
    EXPECT_EQ(w->getSize(), Size(12, 10));
    pump();
    pump();
    EXPECT_EQ(eval<int>("flips"), 130);
    EXPECT_EQ(marker.count("kept resizing", Fw::LogWarning), 1);

    // A handler that sets a text once is not counted against the widget.
    run("w.onGeometryChange = function(self) self:setText('done') end");
    for (int i = 0; i < 100; ++i) {
        w->setText(std::string(static_cast<size_t>(i % 7 + 1), 'z'));
        pump();
        pump();
    }
    EXPECT_EQ(w->getText(), "done");
    EXPECT_EQ(w->getSize(), Size(24, 10));
}

// The screen rectangles of the glyph quads one draw of the widget records.
std::vector<Rect> drawnGlyphs(const UIWidgetPtr& widget)
{
    return drawnGlyphRects(*widget, fixedFont()->getTexture());
}

QXMLNodePtr styleNode(const std::string& text)
{
    std::istringstream in(text);
    return QXMLDocument::parse(in, "test.qxui")->children().front();
}

// A label sized to its text ("ab", centred, 12 x 10 at 10,20) grows by a new
// padding at once, from C++, a script or a style, and its glyphs are drawn
// centred in the new size; the same padding again lays nothing out (a size set
// by hand stays).
TEST_F(TextTest, ALabelSizedToItsTextGrowsByANewPadding)
{
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
    struct Case
    {
        const char* how;
        std::function<void(const UIWidgetPtr&)> apply;
        Size size;
        Point firstGlyph;
    };
    const std::vector<Case> cases{
        {"setPadding", [](const UIWidgetPtr& l) { l->setPadding(4); }, Size(20, 18), Point(14, 24)},
        {"script setPaddingLeft", [this](const UIWidgetPtr&) { run("label:setPaddingLeft(6)"); }, Size(18, 10),
         Point(13, 20)},
        {"script setPaddingVertical", [this](const UIWidgetPtr&) { run("label:setPaddingVertical(3)"); }, Size(12, 16),
         Point(10, 23)},
        {"style",
         [](const UIWidgetPtr& l) { l->applyStyle(styleNode("Label\n  padding-left: 6\n  padding-top: 2\n")); },
         Size(18, 12), Point(13, 21)},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr label = make("label");
        label->setFontPtr(fixedFont());
        label->setRect(Rect(10, 20, 1, 1));
        label->setTextAutoResize(true);
        label->setText("ab");
        ASSERT_EQ(label->getSize(), Size(12, 10));
        ASSERT_EQ(drawnGlyphs(label).front(), Rect(10, 20, 6, 10));

        c.apply(label);
        EXPECT_EQ(label->getSize(), c.size) << c.how;
        const std::vector<Rect> glyphs = drawnGlyphs(label);
        ASSERT_EQ(glyphs.size(), 2u) << c.how;
        EXPECT_EQ(glyphs[0], Rect(c.firstGlyph, Size(6, 10))) << c.how;
        EXPECT_EQ(glyphs[1], Rect(c.firstGlyph + Point(6, 0), Size(6, 10))) << c.how;

        label->resize(40, 40);
        c.apply(label);
        EXPECT_EQ(label->getSize(), Size(40, 40)) << c.how << ": the same padding again";
        label->destroy();
    }
}

TEST_F(TextTest, FontScaleMustBePositive)
{
    w->setFontScale(1.5f);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        w->setFontScale(bad);
    EXPECT_EQ(w->getFontScale(), 1.5f);
    EXPECT_EQ(countLogs("invalid font scale"), 4);
}

// Reaches the glyph quads a draw builds.
struct QuadsProbe : UIWidget
{
    using UIWidget::m_textCoordsBuffer;
};

TEST_F(TextTest, ALongTextTakesItsQuadsRoomWhenSetNotWhenDrawn)
{
    // The interface is drawn on a pool worker: a text set on the logic thread makes
    // room for its quads there, and the draw fills them in place.
    g_lua.registerClass<QuadsProbe, UIWidget>("UIQuadsProbe");
    auto probe = std::make_shared<QuadsProbe>();
    probe->setFontPtr(fixedFont());
    probe->setText(std::string(40, 'x'));
    const VertexArray& vertices = probe->m_textCoordsBuffer->getVertexArray();
    const VertexArray& texture = probe->m_textCoordsBuffer->getTextureCoordArray();
    const float* vertexRoom = vertices.vertices();
    const float* textureRoom = texture.vertices();
    g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { probe->drawText(Rect(0, 0, 400, 20)); });
    ASSERT_EQ(vertices.vertexCount(), 40u * 6);
    EXPECT_EQ(vertices.vertices(), vertexRoom) << "not moved by the draw";
    EXPECT_EQ(texture.vertices(), textureRoom);
}

TEST_F(TextTest, DrawBuildsQuadsOncePerRect)
{
    g_lua.registerClass<QuadsProbe, UIWidget>("UIQuadsProbe");
    auto probe = std::make_shared<QuadsProbe>();
    probe->setFontPtr(fixedFont());
    probe->setText("abc");
    probe->setColor(Color(255, 0, 0));
    const auto draw = [&](const Rect& rect) {
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { probe->drawText(rect); });
        DrawPool* pool = g_drawPools.get(DrawPoolType::LIGHT);
        return pool->takeFrame() ? pool->getRenderingList() : DrawPool::DrawObjects{};
    };
    const auto left = [](const DrawPool::DrawObject& object) { return object.coords->getVertexArray().vertices()[0]; };
    const Rect rect(10, 10, 100, 20);
    auto objects = draw(rect);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].state.color, Color(255, 0, 0));
    ASSERT_TRUE(objects[0].coords);
    EXPECT_EQ(objects[0].coords->getVertexCount(), 18u) << "two triangles per glyph";
    const float firstLeft = left(objects[0]);

    // The quads are not built again at the same rectangle: emptied behind the
    // widget's back, they stay empty (and an empty buffer draws nothing).
    probe->m_textCoordsBuffer->clear();
    EXPECT_TRUE(draw(rect).empty());

    // Another rectangle builds them there, and going back builds them again.
    objects = draw(Rect(30, 10, 100, 20));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(left(objects[0]), firstLeft + 20);
    probe->m_textCoordsBuffer->clear();
    objects = draw(rect);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(left(objects[0]), firstLeft);

    // A new layout of the text builds them at the next draw, at the same rectangle too.
    probe->m_textCoordsBuffer->clear();
    probe->setText("abcd");
    objects = draw(rect);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].coords->getVertexCount(), 24u);

    probe->setColor(Color(255, 0, 0, 0));
    EXPECT_TRUE(draw(rect).empty()) << "a transparent colour draws nothing";
    probe->destroy();
}

TEST(TextNames, TrueTypeFontNames)
{
    struct Case
    {
        const char* file;
        int size, stroke;
        Color color;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"fonts/sans.ttf", 14, 0, Color::black, "sans_14"},
                                           {"fonts/sans.ttf", 14, 2, Color::black, "sans_14_s2_000000ff"},
                                           {"sans", -3, 0, Color::black, "sans_-3"},
                                           {"a.dir/file", 12, 0, Color::black, "a_12"},
                                           {"dir/file", 12, 1, Color(255, 128, 0, 255), "file_12_s1_ff8000ff"},
                                           {"C:\\fonts\\mono.otf", 9, 0, Color::black, "mono_9"}})
        EXPECT_EQ(UIWidget::ttfFontName(c.file, c.size, c.stroke, c.color), c.name) << c.file;
}

class TrueTypeTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        TTFLoader::init();
        g_dispatcher.init();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_fonts.clearFonts();
        TTFLoader::terminate();
        VirtualFileSystemTest::TearDown();
    }
};

TEST_F(TrueTypeTest, WidgetsLoadEachFontOnceAndStrokesKeepTheFile)
{
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::filesystem::create_directories(m_root / "fonts");
    std::filesystem::create_directories(m_root / "data/fonts/ttf");
    std::filesystem::copy_file(dejavu, m_root / "fonts/DejaVuSans.ttf");
    std::filesystem::copy_file(dejavu, m_root / "data/fonts/ttf/DejaVuSans.ttf");

    auto w = std::make_shared<UIWidget>();
    w->setTTFFont("/fonts/DejaVuSans.ttf", 14, 0, Color::black);
    EXPECT_EQ(w->getFont(), "DejaVuSans_14");
    const size_t fonts = g_fonts.getFontCount();
    auto other = std::make_shared<UIWidget>();
    other->setTTFFont("/fonts/DejaVuSans.ttf", 14, 0, Color::black);
    EXPECT_EQ(other->getFontPtr(), w->getFontPtr());
    EXPECT_EQ(g_fonts.getFontCount(), fonts) << "registered once";

    w->setStroke(2, Color::black);
    EXPECT_EQ(w->getFont(), "DejaVuSans_14_s2_000000ff");
    w->setText("Hello");
    EXPECT_GT(w->getTextSize().width(), 20);

    // Without the file, the stroke goes through the font name.
    other->setFont("DejaVuSans_14");
    other->setStroke(1, Color::black);
    EXPECT_EQ(other->getFont(), "DejaVuSans_14_s1_000000ff") << "file found again under its base name";

    auto missing = std::make_shared<UIWidget>();
    const auto before = missing->getFontPtr();
    missing->setTTFFont("/fonts/none.ttf", 12, 0, Color::black);
    EXPECT_EQ(missing->getFontPtr(), before);
}

} // namespace
