// Flex boxes keep the results of their layouts in a flush and give them back
// when asked again for the same inputs: a page is laid out to the rectangles it
// gets with every layout run, and settles where it settles then.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixedfontpagetest.h"
#include "html/htmllayout.h"
#include "layoutfixtures.h"
#include "nestedpages.h"
#include "support/logmarker.h"

namespace {

class FlexKeptResultsTest : public FixedFontPageTest
{
protected:
    void TearDown() override
    {
        htmllayout::setFlexResultsKept(true);
        FixedFontPageTest::TearDown();
    }

    static void drain()
    {
        for (int i = 0; i < 64 && UIWidget::pendingHtmlUpdates() > 0; ++i)
            UIWidget::flushHtmlUpdates();
        pump();
    }

    struct Layout
    {
        std::string first, again;
        size_t unsettled = 0;
    };

    // The rectangles of the page's first layout and of a layout again from
    // scratch, and whether it hit the bound on layout passes.
    Layout layOut(const std::string& body, bool kept)
    {
        htmllayout::setFlexResultsKept(kept);
        testsupport::LogMarker marker;
        const UIWidgetPtr host = make("host");
        host->setRect(Rect(0, 0, 400, 300));
        write("modules/l/p.html",
              std::string("<html><style>") + layoutfixtures::PageSheet + "</style>" + body + "</html>");
        const uint32_t id = load("l", "p.html", host);
        drain();
        Layout layout;
        const UIWidgetPtr root = g_html.getRootWidget(id);
        EXPECT_TRUE(root);
        if (root) {
            rects(root, layout.first);
            htmltest::invalidateSubtree(root);
            drain();
            rects(root, layout.again);
        }
        layout.unsettled = marker.count("did not settle", Fw::LogWarning);
        host->destroy();
        drain();
        return layout;
    }

    static void rects(const UIWidgetPtr& w, std::string& out)
    {
        const Rect r = w->getRect();
        out += (w->getId().rfind("widget", 0) == 0 ? std::string("text") : w->getId()) + " " +
               std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + "\n";
        for (const UIWidgetPtr& child : w->getChildren())
            rects(child, out);
    }
};

// Found by laying out the random flex pages of the layout tests with kept results
// and without: 31 of the 194 pages that settled both ways were laid out to other
// rectangles with them (here the texts of the row, stretched to the row's 69
// pixels with kept results and 32 high without), and 58 pages settled only
// without them (here the shrunk texts of the rows, which wrap to two lines
// without them, ran the column box's passes until the bound). Both came from
// text items telling the boxes above of rectangles their own flex box gave them.
// Each page is laid out with kept results first, as the random pages are: what a
// process laid out before once moved these pages' rectangles too.
TEST_F(FlexKeptResultsTest, KeptResultsLayOutAPageAsLayoutsRunDo)
{
    const char* const pages[] = {
        R"(<div id="a" style="display:flex"><div id="b" style="display:flex;width:118px">tex)"
        R"(<div id="c" style="display:flex"><div id="d" style="display:flex">le</div>)"
        R"(<div id="e" style="display:flex;padding:4px;height:69px">leaf</div>leaf</div></div>)"
        R"(text xxxxtext xxxxxxxxxxxtext xxxxxxxxxxx</div>)",
        R"(<div id="a" style="display:flex"><div id="b" style="display:flex">text xxxtext xxxxxxxxx)"
        R"(<div id="c" style="display:flex;flex-direction:column"><div id="d" style="display:flex;)"
        R"(flex-direction:column">text xxxxtext xxxxxxxxtext x</div></div></div>t</div>)",
        // A row item shrunk to 87 in a row, its column's text wrapping to two
        // lines there: a row item kept the height it had before its width changed
        // (16 with kept results, 18 without; 32 is its content's).
        R"(<div id="a" style="display:flex"><div id="b" style="display:flex"><div id="c" style="display:flex">)"
        R"(<div id="d" style="display:flex"><div id="e" style="display:flex;align-items:center"><div id="f" )"
        R"(style="display:flex;margin:2px"><div id="g" style="display:flex;flex-direction:column">text xxxxxx)"
        R"(</div></div>text xxxxxxxx</div><div id="h" style="display:flex;margin:3px;width:131px"><div id="i" )"
        R"(style="display:flex">leaf</div></div></div>text xxxx</div></div></div>)",
    };
    for (const char* body : pages) {
        SCOPED_TRACE(body);
        const Layout kept = layOut(body, true);
        const Layout run = layOut(body, false);
        EXPECT_EQ(run.unsettled, 0u);
        EXPECT_EQ(kept.unsettled, run.unsettled);
        EXPECT_EQ(kept.first, run.first);
        EXPECT_EQ(kept.again, run.again);
    }
}

} // namespace
