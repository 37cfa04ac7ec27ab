/*
 * SetUp brings the global services up in order of need and TearDown takes them down again, so
 * tests share no widgets or scripts. A test makes widgets with make(), drives them from C++ or
 * through run() and eval(), and draws them inside record(). That turns the objects queued in the
 * pool into a Frame of plain values which can be checked without a screen. Script callbacks take
 * another path: listen() appends them to the global events table, and takeEvents() reads and
 * empties it.
 */
#pragma once
// The game widgets with a live interpreter (the framework's and the client's script
// API registered), g_ui up with its root, thing types made by the tests, a
// synthetic fixed-width font whose glyphs read back as text, and a plain
// foreground pool whose recorded frame is read back: thing frames, filled shapes,
// texts and actions.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "game/session/client.h"
#include "game/session/gameconfig.h"
#include "game/things/thingtypes.h"
#include "game/things/thingtypemanager.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "core/resourcemanager.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "support/fixedfont.h"
#include "support/logmarker.h"
#include "support/tempdir.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace widgettest {

// Every glyph 6 x 10; glyph c sits at ((c % 16) * 6, (c / 16) * 10) of its texture.
inline std::shared_ptr<BitmapFont> fixedFont()
{
    // One instance for the whole process. record() knows glyphs by this font's texture, so text
    // drawn in another font is reported as images.
    static const auto font = testsupport::makeFixedFont("fixed", false);
    return font;
}

// One text of a recorded frame: its glyphs left to right on one line.
struct Text
{
    std::string text;
    uint32_t rgba;
    // Grows with each glyph added: three glyphs make it 18 x 10.
    Rect box;
};

struct Frame
{
    std::vector<Text> texts;
    // Untextured shapes: one entry per recorded batch, with its colour and its
    // vertices (x, y pairs).
    struct Shape
    {
        uint32_t rgba;
        std::vector<float> vertices;
    };
    std::vector<Shape> shapes;
    // Textured rectangles other than glyphs.
    struct Image
    {
        // Serves to compare identity only; the frame does not keep the texture alive.
        const Texture* texture;
        uint32_t rgba;
        Rect rect;
    };
    std::vector<Image> images;
    size_t actions = 0;

    // Matches a whole run, not a part of one, and returns the first in draw order, or null. The
    // pointer is good only while this frame lives.
    const Text* find(const std::string& text) const
    {
        const auto it = std::find_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
        return it == texts.end() ? nullptr : &*it;
    }
};

class GameWidgetTest : public testsupport::VirtualFileSystemTest
{
protected:
    // A derived SetUp must call this before it installs types or makes widgets. The interpreter
    // comes first, because the registrations and the script at the end need it.
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        g_lua.init();
        (g_app.*Registrar::entry())();
        Client::registerLuaFunctions();
        g_dispatcher.init();
        // A set time of 100 seconds.
        g_clock.setMicrosForTesting(100'000'000);
        g_ui.init();
        g_things.init();
        g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
        // Replaces the named handlers of a widget with ones that log their name and arguments,
        // leaving out self. select('#') also counts nil arguments, so a call of onX with 1 and nil
        // is logged as "onX 1 nil".
        run(R"(
events = {}
function listen(w, ...)
  for _, name in ipairs({...}) do
    w[name] = function(self, ...)
      local parts = {name}
      for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
      events[#events + 1] = table.concat(parts, ' ')
    end
  end
end
)");
    }

    void TearDown() override
    {
        // Done while the interface and the interpreter are still up. A test may have destroyed a
        // widget already, hence the check.
        for (const auto& widget : m_made)
            if (!widget->isDestroyed())
                widget->destroy();
        m_made.clear();
        g_ui.terminate();
        g_dispatcher.poll();
        // The second poll gives a turn to events queued during the first.
        g_dispatcher.poll();
        g_drawPools.terminate();
        g_things.terminate();
        // Assigned afresh so that settings changed by one test do not reach the next.
        g_gameConfig = GameConfig();
        g_clock.setMicrosForTesting(0);
        // Comes after the widgets and managers, which may still be referred to from scripts.
        g_lua.terminate();
        VirtualFileSystemTest::TearDown();
    }

    // Leaves the results on the interpreter's stack, since -1 asks for however many there are;
    // eval() depends on this.
    int run(const std::string& code)
    {
        g_lua.loadBuffer(code, "=test");
        return g_lua.protectedCall(0, -1);
    }

    // The code must be an expression, as "return" is put in front of it.
    template<typename T>
    T eval(const std::string& code)
    {
        run("return " + code);
        return g_lua.popValue<T>();
    }

    // A widget of the class, known to scripts under the name and destroyed after the test.
    template<typename W>
    std::shared_ptr<W> make(const std::string& name)
    {
        // The widget gets no parent, so a test draws it by calling it directly.
        auto widget = std::make_shared<W>();
        widget->setId(name);
        m_made.push_back(widget);
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
        return widget;
    }

    std::string takeEvents()
    {
        // Joined before the table is emptied; events "a 1" and "b" give "a 1|b", and no events
        // give an empty string.
        std::string joined = eval<std::string>("table.concat(events, '|')");
        run("events = {}");
        return joined;
    }

    // Records one foreground frame of the draw and reads it back.
    static Frame record(const std::function<void()>& draw)
    {
        Frame frame;
        DrawPool* pool = g_drawPools.get(DrawPoolType::FOREGROUND);
        g_drawPools.preDraw(DrawPoolType::FOREGROUND, [&] {
            draw();
            const Texture* glyphs = fixedFont()->getTexture().get();
            // Walks the draw orders from the lowest up, so the lists follow the order of drawing
            // and not that of the calls.
            for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order) {
                for (const auto& object : pool->getObjects(static_cast<DrawOrder>(order))) {
                    // An object without coordinates is a queued action, not geometry.
                    if (!object.coords) {
                        ++frame.actions;
                        continue;
                    }
                    const auto& v = object.coords->getVertexArray().data();
                    if (!object.state.texture) {
                        frame.shapes.push_back({object.state.color.rgba(), {v.begin(), v.end()}});
                        continue;
                    }
                    const auto& t = object.coords->getTextureCoordArray().data();
                    if (object.state.texture.get() != glyphs) {
                        // Twelve floats are six x, y vertices, the two triangles of one rectangle.
                        // The bounds are taken over all six, so their order does not matter.
                        for (size_t q = 0; q + 12 <= v.size(); q += 12) {
                            float l = v[q], tp = v[q + 1], r = v[q], b = v[q + 1];
                            for (size_t i = q; i < q + 12; i += 2) {
                                l = std::min(l, v[i]);
                                r = std::max(r, v[i]);
                                tp = std::min(tp, v[i + 1]);
                                b = std::max(b, v[i + 1]);
                            }
                            // The second corner of a Rect is inclusive, hence the -1: vertices
                            // from 5 to 45 give pixels 5 to 44, a width of 40.
                            frame.images.push_back({object.state.texture.get(), object.state.color.rgba(),
                                                    Rect(Point(int(l), int(tp)), Point(int(r) - 1, int(b) - 1))});
                        }
                        continue;
                    }
                    for (size_t q = 0; q + 12 <= v.size(); q += 12) {
                        float l = v[q], tp = v[q + 1], sl = t[q], st = t[q + 1];
                        for (size_t i = q; i < q + 12; i += 2) {
                            l = std::min(l, v[i]);
                            tp = std::min(tp, v[i + 1]);
                            sl = std::min(sl, t[i]);
                            st = std::min(st, t[i + 1]);
                        }
                        // Reverses the font's layout: a glyph at (6, 40) is 40 / 10 * 16 + 6 / 6 =
                        // 65, the letter A.
                        const char c = static_cast<char>(int(st) / 10 * 16 + int(sl) / 6);
                        const Rect glyph(int(l), int(tp), 6, 10);
                        const uint32_t rgba = object.state.color.rgba();
                        // A glyph joins the last text only if it has the same colour and top and
                        // touches its right edge: a box ending at pixel 5 takes a glyph starting
                        // at 6. A gap starts a new text.
                        if (!frame.texts.empty() && frame.texts.back().rgba == rgba &&
                            frame.texts.back().box.right() + 1 == glyph.left() &&
                            frame.texts.back().box.top() == glyph.top()) {
                            frame.texts.back().text += c;
                            frame.texts.back().box.setRight(glyph.right());
                        } else {
                            frame.texts.push_back({std::string(1, c), rgba, glyph});
                        }
                    }
                }
            }
        });
        // Taken only after reading, so that the next record() starts with an empty pool.
        pool->takeFrame();
        return frame;
    }

private:
    struct Registrar : Application
    {
        // Naming the member through the derived struct satisfies its access rules, while the
        // pointer still has Application's type and so can be called on g_app.
        static void (Application::*entry())() { return &Registrar::registerLuaFunctions; }
    };
    std::vector<UIWidgetPtr> m_made;
};

} // namespace widgettest
