// The text editor with a fixed-width synthetic font (every glyph 6 x 10 pixels):
// all-or-nothing editing, the position maps of masked and wrapped text, the key
// table, mouse selection, the layout's scrolling and events, and the drawing.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "bindings/luabindings.h"
#include "core/qxmldocument.h"
#include "core/threadpool.h"
#include "graphics/atlasregion.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"
#include "platform/inputevent.h"
#include "platform/platformwindow.h"
#include "script/luabinder.h"
#include "support/fixedfont.h"
#include "ui/uitextedit.h"
#include "drawnglyphs.h"
#include "game/allocationcount.h"
#include "uitest.h"

namespace {

std::shared_ptr<BitmapFont> fixedFont()
{
    static const auto font = testsupport::makeFixedFont("fixed-edit", true);
    return font;
}

struct WindowAccess : PlatformWindow
{
    static void setModifiers(uint32_t m) { (g_window.*&WindowAccess::setKeyboardModifiers)(m); }
};

// An editor with a clipboard of its own (the test has no X server).
class ClipboardEdit : public UITextEdit
{
public:
    static inline std::string clipboard;

protected:
    void writeClipboard(const std::string& text) override { clipboard = text; }
    std::string readClipboard() override { return clipboard; }
};

constexpr int Ctrl = 17;
constexpr int Shift = 4;

class TextEditTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        luabindings::registerTextEditAndParticleClasses();
        g_lua.registerClass<ClipboardEdit, UITextEdit>("ClipboardEdit");
        g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
        e = edit("e");
        WindowAccess::setModifiers(0);
    }
    void TearDown() override
    {
        WindowAccess::setModifiers(0);
        g_drawPools.terminate();
        UITest::TearDown();
    }

    UITextEditPtr edit(const std::string& id)
    {
        auto w = std::make_shared<ClipboardEdit>();
        w->setId(id);
        w->setFontPtr(fixedFont());
        g_ui.getRootWidget()->addChild(w);
        w->setRect(Rect(10, 20, 62, 12)); // area 62 x 12: ten glyphs and a pixel
        pump();
        expose(id, w);
        return w;
    }

    bool key(uint8_t code, int modifiers = 0) { return e->onKeyPress(code, modifiers, 0); }

    // Vertices recorded by one draw of the editor.
    size_t drawnVertices()
    {
        size_t vertices = 0;
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { e->drawSelf(DrawPoolType::FOREGROUND); });
        DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND);
        if (pool->takeFrame())
            for (const auto& object : pool->getRenderingList())
                if (object.coords)
                    vertices += object.coords->getVertexCount();
        return vertices;
    }

    // The glyph quads of the font that one draw of the editor records, as screen rectangles.
    std::vector<Rect> drawnGlyphRects(const std::shared_ptr<BitmapFont>& font)
    {
        return ::drawnGlyphRects(*e, font->getTexture());
    }

    UITextEditPtr e;
};

TEST_F(TextEditTest, AppendIsAllOrNothing)
{
    struct Case
    {
        const char* start;
        uint32_t maxLength;
        const char* valid;
        bool multiline;
        std::string typed;
        const char* result;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", 5, "", false, "def", "abc"},
             {"abc", 6, "", false, "def", "abcdef"},
             {"", 0, "0123456789", false, "12a", ""},
             {"", 0, "0123456789", false, "12", "12"},
             {"", 0, "", false, "a\nb\r\tc", "a b    c"},
             {"", 0, "", true, "a\nb", "a\nb"},
         }) {
        e->setMultiline(c.multiline);
        e->setMaxLength(c.maxLength);
        e->setValidCharacters(c.valid);
        e->setText(c.start);
        e->setCursorPos(-1);
        e->appendText(c.typed);
        EXPECT_EQ(e->getText(), c.result) << c.start << " + " << c.typed;
        EXPECT_EQ(e->getCursorPos(), static_cast<int>(e->getText().size()));
    }
}

TEST_F(TextEditTest, RemovalSelectionAndCursorMoves)
{
    e->setText("abc");
    e->setCursorPos(3);
    e->removeCharacter(true);
    EXPECT_EQ(e->getText(), "ab") << "at the end the byte before goes, whatever the side";
    EXPECT_EQ(e->getCursorPos(), 2);
    e->setCursorPos(0);
    e->removeCharacter(false);
    EXPECT_EQ(e->getText(), "ab");

    e->setText("0123456789");
    struct Sel
    {
        int start, end, storedStart, storedEnd;
    };
    for (const Sel s : {Sel{7, 2, 2, 7}, Sel{3, -1, 0, 3}, Sel{-1, -1, 0, 10}, Sel{4, 99, 4, 10}}) {
        e->setSelection(s.start, s.end);
        EXPECT_EQ(e->getSelectionStart(), s.storedStart) << s.start << "," << s.end;
        EXPECT_EQ(e->getSelectionEnd(), s.storedEnd) << s.start << "," << s.end;
    }

    e->setCursorPos(10);
    e->moveCursorHorizontally(true);
    EXPECT_EQ(e->getCursorPos(), 0) << "wraps to the start";
    e->moveCursorHorizontally(false);
    EXPECT_EQ(e->getCursorPos(), 10) << "wraps to the end";

    // A new text clears the selection of a selectable editor only.
    e->setSelection(2, 5);
    e->setText("0123456789x");
    EXPECT_FALSE(e->hasSelection());
    e->setSelectable(false);
    e->setSelection(2, 5);
    e->setText("01");
    EXPECT_EQ(e->getSelectionEnd(), 5) << "the stored selection survives beyond the text";
    EXPECT_EQ(e->getSelection(), "") << "read only within the text";
    e->setText("0123");
    EXPECT_EQ(e->getSelection(), "23") << "clamped to the text, never past it";
    e->setText("012");
    e->deleteSelection();
    EXPECT_EQ(e->getText(), "01") << "deleting a selection beyond the text removes only what exists";
}

TEST_F(TextEditTest, MaskedTextNeverReachesTheClipboard)
{
    ClipboardEdit::clipboard = ("before");
    e->setTextHidden(true);
    e->setText("secret");
    EXPECT_EQ(e->getDisplayedText(), "******");
    EXPECT_EQ(e->getText(), "secret");

    EXPECT_TRUE(key(Fw::KeyA, Ctrl));
    EXPECT_TRUE(e->hasSelection());
    EXPECT_FALSE(key(Fw::KeyC, Ctrl));
    EXPECT_FALSE(key(Fw::KeyX, Ctrl));
    EXPECT_EQ(eval<std::string>("e:copy() .. '|' .. e:cut()"), "|");
    EXPECT_EQ(ClipboardEdit::clipboard, "before");
    EXPECT_EQ(e->getText(), "secret") << "a refused cut removes nothing";

    e->setTextHidden(false);
    e->setSelection(0, 3);
    EXPECT_TRUE(key(Fw::KeyX, Ctrl));
    EXPECT_EQ(ClipboardEdit::clipboard, "sec");
    EXPECT_EQ(e->getText(), "ret");
    EXPECT_EQ(e->copy(), "") << "no selection: empty, clipboard untouched";
    EXPECT_EQ(ClipboardEdit::clipboard, "sec");
}

TEST_F(TextEditTest, WrappedTextMaps)
{
    e->setRect(Rect(0, 0, 40, 30));
    e->setTextWrap(true);
    e->setText("hello world");
    ASSERT_EQ(e->getDisplayedText(), "hello \nworld") << "the space stays at the end of the first line";
    const auto& t2d = e->getTextToDisplay();
    const auto& d2t = e->getDisplayToText();
    ASSERT_EQ(t2d.size(), 12u);
    ASSERT_EQ(d2t.size(), 13u);
    EXPECT_EQ(t2d[5], 5);
    EXPECT_EQ(t2d[6], 7) << "past the inserted break";
    EXPECT_EQ(d2t[6], 6) << "the inserted break";
    EXPECT_EQ(d2t[7], 6);
    EXPECT_EQ(t2d[11], 12);
    EXPECT_EQ(d2t[12], 11);

    // Home and End on the displayed line; vertical moves keep their column.
    e->setCursorPos(8);
    EXPECT_TRUE(key(Fw::KeyHome));
    EXPECT_EQ(e->getCursorPos(), 6);
    EXPECT_TRUE(key(Fw::KeyEnd));
    EXPECT_EQ(e->getCursorPos(), 11);
    e->setMultiline(true);
    e->setCursorPos(8);
    EXPECT_TRUE(key(Fw::KeyUp));
    EXPECT_EQ(e->getCursorPos(), 2);
    EXPECT_TRUE(key(Fw::KeyUp));
    EXPECT_EQ(e->getCursorPos(), 0) << "up on the first line goes to 0";
    e->setCursorPos(2);
    EXPECT_TRUE(key(Fw::KeyDown));
    EXPECT_EQ(e->getCursorPos(), 8);
    EXPECT_TRUE(key(Fw::KeyDown));
    EXPECT_EQ(e->getCursorPos(), 11) << "down on the last line goes to the end";
}

TEST_F(TextEditTest, KeyTable)
{
    e->setText("abcdef");
    e->setCursorPos(2);
    EXPECT_TRUE(key(Fw::KeyRight, Shift));
    EXPECT_EQ(e->getSelection(), "c");
    EXPECT_TRUE(key(Fw::KeyRight, Shift));
    EXPECT_EQ(e->getSelection(), "cd");
    key(Fw::KeyLeft, Shift);
    key(Fw::KeyLeft, Shift);
    EXPECT_FALSE(e->hasSelection());
    EXPECT_EQ(e->getCursorPos(), 2);

    EXPECT_FALSE(key(Fw::KeyEnter)) << "single line: Enter goes on to the parent";
    e->setMultiline(true);
    e->setCursorPos(0);
    EXPECT_TRUE(key(Fw::KeyEnter));
    EXPECT_EQ(e->getText(), "abcdef") << "consumed at position 0, nothing inserted";
    e->setCursorPos(3);
    EXPECT_TRUE(key(Fw::KeyEnter));
    EXPECT_EQ(e->getText(), "abc\ndef");

    e->setShiftNavigation(true);
    EXPECT_FALSE(key(Fw::KeyLeft));
    EXPECT_FALSE(key(Fw::KeyTab));
    EXPECT_TRUE(key(Fw::KeyLeft, Shift));
    EXPECT_FALSE(e->hasSelection()) << "shift navigation moves without selecting";
    e->setShiftNavigation(false);

    EXPECT_TRUE(key(Fw::KeyBackspace));
    EXPECT_TRUE(key(Fw::KeyDelete));
    e->setText("");
    EXPECT_FALSE(key(Fw::KeyBackspace)) << "empty text without selection";
    EXPECT_FALSE(key(Fw::KeyA, Ctrl)) << "Ctrl+A on an empty editor";
    e->setText("x");
    e->setCursorPos(-1);
    e->setSelectable(false);
    EXPECT_FALSE(key(Fw::KeyA, Ctrl));
    EXPECT_FALSE(eval<bool>("e:isSelectable()")) << "the selectable flag, not another bit";
    EXPECT_TRUE(eval<bool>("e:isEditable()"));
    e->setSelectable(true);

    EXPECT_TRUE(e->onKeyText("y"));
    EXPECT_FALSE(e->onKeyText("\x7f"));
    EXPECT_EQ(e->getText(), "xy");
    e->setEditable(false);
    EXPECT_FALSE(e->onKeyText("z"));
    e->selectAll();
    EXPECT_FALSE(key(Fw::KeyX, Ctrl)) << "not editable: no cut";
    EXPECT_TRUE(key(Fw::KeyC, Ctrl)) << "but copy";
    EXPECT_EQ(ClipboardEdit::clipboard, "xy");

    // Ctrl+V with a selection and a clipboard text that does not fit.
    e->setEditable(true);
    e->setText("hello");
    e->setMaxLength(6);
    ClipboardEdit::clipboard = ("toolong");
    e->setSelection(0, 2);
    EXPECT_TRUE(key(Fw::KeyV, Ctrl));
    EXPECT_EQ(e->getText(), "llo") << "the selection goes, nothing is inserted";
}

TEST_F(TextEditTest, CtrlBackspaceEditsOnlyEditableFieldsAndNothingAtZero)
{
    e->setText("ab cd");
    e->setCursorPos(5);
    EXPECT_TRUE(key(Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(e->getText(), "ab ") << "the word goes, the space stays";

    e->setCursorPos(0);
    EXPECT_FALSE(key(Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(e->getText(), "ab ") << "nothing lies before position 0";

    e->setEditable(false);
    e->setCursorPos(3);
    EXPECT_FALSE(key(Fw::KeyBackspace, Ctrl));
    e->setSelection(0, 2);
    EXPECT_FALSE(key(Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(e->getText(), "ab ") << "a read-only field keeps its text";
}

TEST_F(TextEditTest, LayoutScrollsAndReportsChanges)
{
    run("listen(e, 'onTextAreaUpdate')");
    e->setText("0123456789");
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    takeEvents();
    e->setText("0123456789ab");
    EXPECT_EQ(e->getTextVirtualOffset().x, 0) << "a new text leaves the cursor where it was";
    EXPECT_EQ(takeEvents(), "e onTextAreaUpdate {0,0} table table") << "the total size grew";
    e->setCursorPos(-1);
    // The cursor after 12 glyphs sits at x 72; the area is 62 wide.
    EXPECT_EQ(e->getTextVirtualOffset().x, 72 - 61);
    EXPECT_EQ(takeEvents(), "e onTextAreaUpdate {11,0} table table");
    e->setCursorPos(12);
    EXPECT_EQ(takeEvents(), "") << "nothing changed: no event";

    // The first glyph is half scrolled out: source cut by as much as the screen rect.
    const auto& g = e->getGlyphsCoords();
    EXPECT_FALSE(g[0].dest.isValid()) << "wholly outside";
    EXPECT_EQ(g[1].dest.left(), 10);
    EXPECT_EQ(g[1].dest.width(), 1);
    EXPECT_EQ(g[1].src.width(), 1);

    // A narrower text is never scrolled; the glyph cache never shrinks.
    e->setText("ab");
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));
    EXPECT_GE(e->getGlyphsCoords().size(), 12u);
    takeEvents();
    e->setTextVirtualOffset(Point(5, 0));
    EXPECT_EQ(e->getTextVirtualOffset(), Point(0, 0));

    // The layout the draw starts is silent.
    e->setText("0123456789abcdef");
    takeEvents();
    drawnVertices();
    e->update(false, true);
    EXPECT_EQ(takeEvents(), "");

    // Vertical centre: one line sits (12 - 10) / 2 below the area top.
    e->setTextAlign(Fw::AlignLeftCenter);
    e->setText("a");
    EXPECT_EQ(e->getDrawArea().top(), 21);
}

TEST_F(TextEditTest, ScrolledMultilineTextPlacesOnlyVisibleLines)
{
    e->setRect(Rect(10, 20, 62, 30)); // three lines of 10 pixels
    e->setMultiline(true);
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += (i ? "\n" : "") + std::string("line") + static_cast<char>('a' + i);
    e->setText(text);
    e->setCursorPos(-1);
    EXPECT_EQ(e->getTextVirtualOffset().y, 19 * 10 + 10 - 30) << "the last line sits at the bottom";
    const auto& g = e->getGlyphsCoords();
    const int lastLine = 19 * 6;
    EXPECT_FALSE(g[0].dest.isValid());
    ASSERT_TRUE(g[static_cast<size_t>(lastLine)].dest.isValid());
    EXPECT_EQ(g[static_cast<size_t>(lastLine)].dest.top(), 40);
    EXPECT_EQ(g[static_cast<size_t>(lastLine - 6)].dest.top(), 30);
    EXPECT_EQ(e->getTextPos(Point(11, 25)), 17 * 6) << "the top row shows line 17";

    e->setCursorPos(0);
    EXPECT_EQ(e->getTextVirtualOffset().y, 0);
    EXPECT_TRUE(g[0].dest.isValid());
    EXPECT_FALSE(g[static_cast<size_t>(lastLine)].dest.isValid()) << "scrolled out again";
}

// An editor sized to its text whose geometry handler flips the text between a long
// and a short one: each new text resizes it, which raises the next geometry event.
// After 64 such resizes in a pass it keeps its size, with one warning naming it.
// (The handler gives up after 100000 flips: a fault fails instead of hanging.)
TEST_F(TextEditTest, AGeometryHandlerThatKeepsChangingTheTextStopsResizingTheEditor)
{
    e->setText("abc");
    e->setTextAutoResize(true);
    pump();
    run(R"(
flips = 0
e.onGeometryChange = function(self)
  flips = flips + 1
  if flips < 100000 then self:setText(flips % 2 == 1 and 'a much longer text' or 'a') end
end
)");
    e->setText("abcd");
    pump();
    EXPECT_EQ(eval<int>("flips"), 65);
    EXPECT_EQ(countLogs("Widget 'e' kept resizing to its text from geometry events (64 times)"), 1);
    const Size kept = e->getSize();
    pump();
    EXPECT_EQ(eval<int>("flips"), 65) << "nothing is left queued";
    EXPECT_EQ(e->getSize(), kept);
}

// The game records the interface on a pool worker. A font sheet that moves into
// the atlas makes the draw ask for a layout; an editor sized to its text whose
// last layout is stale would then resize there, under the logic thread's layouts
// and scripts. The layout runs on the logic thread instead, and
// what is drawn always matches the layout the editor answers hits from.
TEST_F(TextEditTest, DrawnOnAWorkerTheEditorKeepsItsSizeAndDrawsItsGlyphsWhereItHitsThem)
{
    const auto font = testsupport::makeFixedFont("fixed-edit-atlas", true);
    g_drawPools.get(DrawPoolType::FOREGROUND)->setAtlas(std::make_shared<TextureAtlas>(1, 64, false));
    AtlasRegion region;
    region.ready = true;
    struct Placed
    {
        Texture& texture;
        ~Placed() { texture.setAtlasRegion(1, nullptr); }
    } const placed{*font->getTexture()};

    const auto drawnGlyphs = [&] { return drawnGlyphRects(font); };

    e->setFontPtr(font);
    e->setFontScale(2.0f);
    e->setText("hello");
    e->setTextAutoResize(true);
    pump();
    ASSERT_EQ(e->getSize(), Size(30, 10)) << "an editor lays out and draws at scale 1 whatever its font scale";
    // A padding stored by the plain store, which lays nothing out: the last
    // layout is now stale, and the next one grows the editor by it.
    e->setPaddingValues(3, 3, 3, 3);
    ASSERT_EQ(e->getSize(), Size(30, 10));

    font->getTexture()->setAtlasRegion(1, &region);
    const std::vector<Rect> onWorker = g_threadPool->submit(drawnGlyphs).get();
    EXPECT_EQ(e->getSize(), Size(30, 10)) << "the worker resized nothing";
    ASSERT_EQ(onWorker.size(), 5u);
    EXPECT_EQ(onWorker[0], Rect(10, 20, 6, 10)) << "drawn from the last layout";

    pump();
    EXPECT_EQ(e->getSize(), Size(36, 16)) << "the layout it asked for ran here";
    const std::vector<Rect> drawn = drawnGlyphs();
    ASSERT_EQ(drawn.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(drawn[static_cast<size_t>(k)], Rect(13 + 6 * k, 23, 6, 10)) << k;
        EXPECT_EQ(drawn[static_cast<size_t>(k)], e->getGlyphsCoords()[static_cast<size_t>(k)].dest) << k;
        EXPECT_EQ(e->getTextPos(drawn[static_cast<size_t>(k)].center()), k) << "a click on a drawn glyph";
    }
    EXPECT_EQ(e->getSize(), Size(36, 16));
}

// A new padding lays the editor's text out again at once, from C++, a script or a
// style: a fixed editor (62 x 12 at 10,20) moves its glyphs, an editor sized to
// its text grows by the padding, and a wrapping one wraps at the new inner width.
// The draw puts the glyphs where the layout (and so the hit test) has them.
TEST_F(TextEditTest, ANewPaddingLaysTheTextOutAgain)
{
    struct Case
    {
        const char* how;
        bool autoResize;
        std::function<void()> apply;
        Size size;
        Point firstGlyph;
    };
    const std::vector<Case> cases{
        {"fixed, setPaddingLeft", false, [this] { e->setPaddingLeft(10); }, Size(62, 12), Point(20, 20)},
        {"sized to its text, setPadding", true, [this] { e->setPadding(3); }, Size(36, 16), Point(13, 23)},
        {"sized to its text, script setPaddingLeft", true, [this] { run("e:setPaddingLeft(4)"); }, Size(34, 10),
         Point(14, 20)},
        {"sized to its text, style", true,
         [this] {
             std::istringstream in("Edit\n  padding: 2 5\n");
             e->applyStyle(QXMLDocument::parse(in, "test.qxui")->children().front());
         },
         Size(40, 14), Point(15, 22)},
    };
    for (const Case& c : cases) {
        e->setPaddingValues(0, 0, 0, 0);
        e->setRect(Rect(10, 20, 62, 12));
        e->setTextAutoResize(c.autoResize);
        e->setText("hello");
        pump();
        ASSERT_EQ(e->getSize(), c.autoResize ? Size(30, 10) : Size(62, 12)) << c.how;

        c.apply();
        EXPECT_EQ(e->getSize(), c.size) << c.how;
        const std::vector<Rect> drawn = drawnGlyphRects(fixedFont());
        ASSERT_EQ(drawn.size(), 5u) << c.how;
        for (size_t k = 0; k < 5; ++k) {
            const Rect expected(c.firstGlyph + Point(6 * static_cast<int>(k), 0), Size(6, 10));
            EXPECT_EQ(e->getGlyphsCoords()[k].dest, expected) << c.how << " " << k;
            EXPECT_EQ(drawn[k], expected) << c.how << " " << k;
        }
        e->setText("");
    }

    // 62 wide, "aaaa bbbb" (54) fits on one line; inside a padding of 10 on each
    // side (42) it wraps, and the area's new visible size is reported.
    e->setTextAutoResize(false);
    e->setPaddingValues(0, 0, 0, 0);
    e->setRect(Rect(10, 20, 62, 30));
    e->setTextWrap(true);
    e->setText("aaaa bbbb");
    pump();
    ASSERT_EQ(e->getDisplayedText(), "aaaa bbbb");
    run("listen(e, 'onTextAreaUpdate')");
    e->setPaddingHorizontal(10);
    EXPECT_EQ(e->getDisplayedText(), "aaaa \nbbbb");
    EXPECT_EQ(e->getGlyphsCoords()[6].dest, Rect(20, 30, 6, 10)) << "the first b starts the second line";
    EXPECT_EQ(takeEvents(), "e onTextAreaUpdate {0,0} table table");
}

// An editor sized to its text shrinks to no width when its text empties; a text set
// or typed later grows it again, and the glyphs are drawn inside it.
TEST_F(TextEditTest, AnEmptiedEditorSizedToItsTextGrowsAgain)
{
    e->setTextAutoResize(true);
    e->setText("");
    pump();
    ASSERT_EQ(e->getSize(), Size(0, 10));

    e->setText("abc");
    pump();
    EXPECT_EQ(e->getSize(), Size(18, 10));
    ASSERT_TRUE(e->getGlyphsCoords()[2].dest.isValid());
    EXPECT_EQ(e->getGlyphsCoords()[2].dest, Rect(22, 20, 6, 10));

    e->setText("");
    pump();
    ASSERT_EQ(e->getSize(), Size(0, 10));
    g_ui.getRootWidget()->focusChild(e, Fw::MouseFocusReason);
    EXPECT_TRUE(e->onKeyText("x"));
    EXPECT_TRUE(e->onKeyText("y"));
    pump();
    EXPECT_EQ(e->getText(), "xy");
    EXPECT_EQ(e->getSize(), Size(12, 10));
    // The cursor after the last glyph scrolls the fitted text by its one pixel.
    EXPECT_EQ(e->getGlyphsCoords()[1].dest, Rect(15, 20, 6, 10));
    EXPECT_GT(drawnVertices(), 0u);
}

TEST_F(TextEditTest, MouseSelection)
{
    e->setText("one two  three");
    // Glyph k covers x 10 + 6k .. 15 + 6k on rows 20..29.
    EXPECT_EQ(e->getTextPos(Point(5, 25)), 0) << "left of the line: its start";
    EXPECT_EQ(e->getTextPos(Point(10 + 6 * 4 + 2, 25)), 4) << "on a glyph: the position before it";
    EXPECT_EQ(e->getTextPos(Point(30, 5)), 0) << "above the text";
    EXPECT_EQ(e->getTextPos(Point(30, 50)), 14) << "below the text";

    EXPECT_TRUE(e->onMousePress(Point(10 + 6 * 5 + 1, 25), Fw::MouseLeftButton));
    EXPECT_EQ(e->getCursorPos(), 5);
    EXPECT_FALSE(e->hasSelection()) << "a plain click leaves no selection";
    WindowAccess::setModifiers(Shift);
    g_clock.setMicrosForTesting(g_clock.micros() + 1'000'000); // not a double click
    EXPECT_TRUE(e->onMousePress(Point(10 + 6 * 1 + 1, 25), Fw::MouseLeftButton));
    EXPECT_EQ(e->getSelection(), "ne t") << "shift-click extends from the cursor";
    WindowAccess::setModifiers(0);

    EXPECT_TRUE(e->onDoubleClick(Point(10 + 6 * 5 + 1, 25)));
    EXPECT_EQ(e->getSelection(), "two");
    EXPECT_EQ(e->getCursorPos(), 7);
    EXPECT_TRUE(e->onDoubleClick(Point(10 + 6 * 7 + 1, 25)));
    EXPECT_EQ(e->getSelectionStart(), 7);
    EXPECT_EQ(e->getSelectionEnd(), 9) << "a run of spaces";

    e->onFocusChange(false, Fw::MouseFocusReason);
    EXPECT_FALSE(e->hasSelection()) << "losing focus clears the selection";
}

TEST_F(TextEditTest, FocusReasons)
{
    auto second = edit("second");
    e->setText("abc");
    e->setCursorPos(0);
    e->onFocusChange(true, Fw::KeyboardFocusReason);
    EXPECT_EQ(e->getCursorPos(), 3) << "keyboard focus puts the cursor at the end";
    e->setCursorPos(1);
    e->onFocusChange(true, Fw::MouseFocusReason);
    EXPECT_EQ(e->getCursorPos(), 1) << "a click keeps it where the click put it";

    g_ui.getRootWidget()->focusChild(e, Fw::ActiveFocusReason);
    EXPECT_TRUE(key(Fw::KeyTab));
    EXPECT_TRUE(second->isFocused()) << "Tab passes the focus on";
    EXPECT_EQ(second->getCursorPos(), 0) << "an empty field";
    EXPECT_TRUE(second->onKeyPress(Fw::KeyTab, Shift, 0));
    EXPECT_TRUE(e->isFocused()) << "Shift+Tab passes it back";
}

TEST_F(TextEditTest, StyleKeys)
{
    g_ui.loadUIFromString(R"(UITextEdit
  id: styled
  text-align: bottom
  multiline: true
  text: hello
  max-length: 9
  placeholder: type here
  placeholder-align: center
  selection-color: #ff0000
)", g_ui.getRootWidget());
    auto styled = std::dynamic_pointer_cast<UITextEdit>(g_ui.getRootWidget()->getChildById("styled"));
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->getTextAlign(), Fw::AlignTopCenter) << "bottom becomes top: a multi-line editor is top-aligned";
    EXPECT_EQ(styled->getCursorPos(), 5) << "the cursor goes to the end of the text";
    EXPECT_EQ(styled->getMaxLength(), 9u);
    EXPECT_EQ(styled->getPlaceholder(), "type here");
    EXPECT_EQ(styled->getSelectionColor().rgba(), Color(255, 0, 0).rgba());
}

TEST_F(TextEditTest, Drawing)
{
    e->setPlaceholder("type");
    EXPECT_EQ(drawnVertices(), 0u) << "the placeholder font has no texture here";

    e->setText("abc");
    const size_t glyphs = drawnVertices();
    EXPECT_GT(glyphs, 0u);
    e->setColor(Color(0, 0, 0, 0));
    EXPECT_EQ(drawnVertices(), 0u) << "transparent black draws no glyphs";
    e->setSelection(0, 2);
    EXPECT_GT(drawnVertices(), 0u) << "while the selection is still drawn";
    ASSERT_EQ(e->getSelectionRects().size(), 2u);
    EXPECT_EQ(e->getSelectionRects()[0], Rect(10, 20, 6, 10));
    EXPECT_FALSE(e->glyphsMustRecache());

    // The caches are rebuilt only when marked.
    const Rect before = e->getSelectionRects()[0];
    e->setSelection(0, 1);
    EXPECT_TRUE(e->glyphsMustRecache());
    drawnVertices();
    EXPECT_EQ(e->getSelectionRects().size(), 1u);
    EXPECT_EQ(e->getSelectionRects()[0], before);
}

TEST_F(TextEditTest, CursorBlinksOnlyWhileActive)
{
    e->setText("abc");
    // The cursor is the one filled rectangle a pixel wide the draw adds.
    const auto cursors = [&] {
        int found = 0;
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { e->drawSelf(DrawPoolType::FOREGROUND); });
        DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND);
        if (pool->takeFrame())
            for (const auto& object : pool->getRenderingList()) {
                if (!object.coords || object.coords->getVertexCount() != 6)
                    continue;
                const float* v = object.coords->getVertexArray().vertices();
                float x1 = v[0], x2 = v[0];
                for (size_t i = 0; i < 6; ++i) {
                    x1 = std::min(x1, v[i * 2]);
                    x2 = std::max(x2, v[i * 2]);
                }
                found += x2 - x1 == 1.0f ? 1 : 0;
            }
        return found;
    };
    const int64_t base = g_clock.micros();
    const auto at = [&](int64_t ms) { g_clock.setMicrosForTesting(base + ms * 1000); };

    e->blinkCursor();
    EXPECT_EQ(cursors(), 0) << "an editor that is not active shows no cursor";

    g_ui.getRootWidget()->focusChild(e, Fw::MouseFocusReason);
    ASSERT_TRUE(e->isActive());
    e->blinkCursor();
    const int64_t start = e->getCursorTicks();
    struct Step
    {
        int64_t ms;
        int cursors;
        int64_t phaseStart; // ms after the first phase began
    };
    // Visible for 333 ms, hidden until 665 ms have passed; the first frame after
    // that starts a new phase and draws nothing yet.
    for (const Step& step : std::vector<Step>{{0, 1, 0},
                                              {333, 1, 0},
                                              {334, 0, 0},
                                              {665, 0, 0},
                                              {666, 0, 666},
                                              {700, 1, 666},
                                              {999, 1, 666},
                                              {1000, 0, 666}}) {
        at(step.ms);
        EXPECT_EQ(cursors(), step.cursors) << step.ms << " ms";
        EXPECT_EQ(e->getCursorTicks(), start + step.phaseStart) << step.ms << " ms";
    }

    // Typing restarts the phase: the cursor shows while keys come.
    at(1100);
    EXPECT_EQ(cursors(), 0);
    EXPECT_TRUE(e->onKeyText("d"));
    EXPECT_EQ(cursors(), 1);

    // Losing the active state hides it at once.
    g_ui.getRootWidget()->focusChild(nullptr, Fw::MouseFocusReason);
    ASSERT_FALSE(e->isActive());
    EXPECT_EQ(cursors(), 0);
}

TEST_F(TextEditTest, AFocusedEditorDrawsItsCursorFrameAfterFrameWithoutAllocating)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // The console's field is focused for the whole game: its cursor is drawn on every
    // frame of its visible phase.
    e->setText("abc\ndef");
    g_ui.getRootWidget()->focusChild(e, Fw::MouseFocusReason);
    ASSERT_TRUE(e->isActive());
    e->blinkCursor();
    const auto frame = [&] {
        const uint64_t before = testalloc::threadCount();
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] { e->drawSelf(DrawPoolType::FOREGROUND); });
        const uint64_t made = testalloc::threadCount() - before;
        g_drawPools.get(DrawPoolType::FOREGROUND)->takeFrame();
        return made;
    };
    for (int i = 0; i < 4; ++i)
        frame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frame(), 0u) << i;
}

} // namespace
