// Random pages from fixed seeds, loaded into the real HTML layer: nested flex rows
// and columns, tables, floats, inline and inline-block boxes, absolute boxes,
// automatic, percentage and fixed sizes, long and empty texts and every white-space
// mode. Each page must settle (no update left pending after a bounded number of
// flushes, no warning that a flush gave up) within a time bound, and then be
// destroyed. A failing page is written to test-output/generated-pages under its seed
// so that it can be loaded again by hand.
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fixedfontpagetest.h"
#include "layoutfixtures.h"
#include "support/generatedinputs.h"
#include "support/logmarker.h"

namespace {

// Bounds of one page: the flushes a page may take to settle and the time it may take
// to be built, laid out and settled.
constexpr int MaxFlushes = 64;
// The bound grows with SanitizerSlowDown, so a slower instrumented build is not failed for its own
// cost. tryPage holds against it the time of the load and the settling flushes, not of the
// clean-up.
constexpr auto PageTimeBound = std::chrono::milliseconds(200 * testsupport::SanitizerSlowDown);

// Builds one page from one seed. The markup hangs on the order of the draws from m_random, so
// adding, removing or moving a draw gives a seed another page, and a seed noted earlier no longer
// stands for the page that failed.
class PageGenerator
{
public:
    explicit PageGenerator(uint64_t seed) : m_random(seed) {}

    // The node budget is reset here and shared by the one to three top elements, so a large first
    // element leaves less for the next. The random sequence is not reset: a second call would give
    // a different page.
    std::string page()
    {
        m_nodes = 0;
        std::string body;
        // The count is drawn once, in the loop's initialiser; drawn in the condition it would
        // change at each step and use up more of the sequence.
        for (size_t i = 0, n = 1 + pick(3); i < n; ++i)
            body += element(0);
        return body;
    }

private:
    // Counts calls of element, not tags: a table adds its table, tr and td around a cell's content
    // but raises the depth by one, so the markup can nest deeper than 40.
    static constexpr int MaxDepth = 40;
    // A soft limit, tested where an element chooses and adds children. Table cells do not test it,
    // so a page can end somewhat above 160.
    static constexpr int MaxNodes = 160;

    // Answers 0 to count - 1; count must not be 0, as it divides.
    size_t pick(size_t count) { return static_cast<size_t>(m_random() % count); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    // Without allowPercent only three cases can be drawn and the percentage is out of reach. Two
    // of the cases are pixels, up to 299 and up to 39, so small boxes come up often; percentages
    // run to 149 and so can overflow the parent.
    std::string length(bool allowPercent)
    {
        switch (pick(allowPercent ? 4 : 3)) {
        case 0: return "auto";
        case 1: return std::to_string(pick(300)) + "px";
        case 2: return std::to_string(pick(40)) + "px";
        default: return std::to_string(pick(150)) + "%";
        }
    }

    std::string text()
    {
        static const char* const Words[] = {"velmora", "a", "tile", "of", "the", "northern", "road", "x"};
        switch (pick(6)) {
        case 0: return "";
        case 1: return "   \n\t  ";
        case 2: {
            // A long text: words, runs of blanks and line breaks.
            std::string t;
            for (size_t i = 0, n = 50 + pick(400); i < n; ++i) {
                t += Words[pick(std::size(Words))];
                // One separator in eight is a line break. The second draw happens only for the
                // rest, of which one in six is a run of four blanks: about 15 in 100 separators,
                // leaving about 73 in 100 single blanks.
                t += pick(8) == 0 ? "\n" : pick(6) == 0 ? "    " : " ";
            }
            return t;
        }
        // One word of 100 to 999 letters with no place to break: at 8 pixels a glyph even the
        // shortest is 800 wide, twice the host.
        case 3: return std::string(100 + pick(900), 'w');
        default: return std::string(Words[pick(std::size(Words))]) + " " + Words[pick(std::size(Words))];
        }
    }

    // The properties are drawn without regard to each other, so a box may carry ones that its
    // display ignores or that pull against each other; the layout must settle on those too. Each
    // declaration ends in a semicolon, so any subset joins into a valid list.
    std::string style()
    {
        std::string s;
        static const char* const Displays[] = {"block", "flex", "inline-flex", "inline", "inline-block", "none",
                                               "table", "table-row", "table-cell"};
        if (chance(80))
            s += std::string("display:") + Displays[pick(std::size(Displays))] + ";";
        if (chance(50))
            s += pick(2) ? "flex-direction:column;" : "flex-direction:row;";
        if (chance(20))
            s += pick(2) ? "flex-wrap:wrap;" : "flex-wrap:nowrap;";
        if (chance(20)) {
            static const char* const Aligns[] = {"stretch", "flex-start", "center", "flex-end", "baseline"};
            s += std::string("align-items:") + Aligns[pick(std::size(Aligns))] + ";";
        }
        if (chance(20)) {
            static const char* const Justify[] = {"flex-start", "center", "space-between", "space-around"};
            s += std::string("justify-content:") + Justify[pick(std::size(Justify))] + ";";
        }
        if (chance(20))
            s += "flex:" + std::to_string(pick(4)) + " " + std::to_string(pick(3)) + " " + length(true) + ";";
        if (chance(40))
            s += "width:" + length(true) + ";";
        if (chance(30))
            s += "height:" + length(true) + ";";
        if (chance(10))
            s += "min-width:" + length(false) + ";";
        if (chance(10))
            s += "max-width:" + length(true) + ";";
        if (chance(10))
            s += "max-height:" + length(false) + ";";
        if (chance(15))
            s += pick(2) ? "float:left;" : "float:right;";
        if (chance(8))
            s += pick(2) ? "clear:both;" : "clear:left;";
        // The else keeps position from being declared twice: 8 in 100 boxes are absolute, and 8 in
        // 100 of the others relative.
        if (chance(8))
            s += "position:absolute;left:" + length(true) + ";top:" + std::to_string(pick(200)) + "px;";
        else if (chance(8))
            s += "position:relative;top:" + std::to_string(pick(20)) + "px;";
        if (chance(20)) {
            static const char* const Modes[] = {"normal", "nowrap", "pre", "pre-wrap", "pre-line"};
            s += std::string("white-space:") + Modes[pick(std::size(Modes))] + ";";
        }
        if (chance(20))
            s += "margin:" + std::to_string(pick(12)) + "px;";
        if (chance(20))
            s += "padding:" + std::to_string(pick(12)) + "px " + std::to_string(pick(12)) + "px;";
        if (chance(10))
            s += "gap:" + std::to_string(pick(10)) + "px;";
        if (chance(10))
            s += "border:" + std::to_string(pick(4)) + "px solid red;";
        if (chance(8))
            s += "overflow:hidden;";
        return s;
    }

    // The style may give the table another display, such as flex, and each row draws its own
    // number of cells, so rows of unequal length occur.
    std::string table(int depth)
    {
        std::string t = "<table style=\"" + style() + "\">";
        for (size_t r = 0, rows = 1 + pick(3); r < rows; ++r) {
            t += "<tr>";
            for (size_t c = 0, cells = 1 + pick(3); c < cells; ++c) {
                t += pick(5) == 0 ? "<td colspan=\"" + std::to_string(1 + pick(3)) + "\">" : "<td>";
                // Past the depth bound a cell holds text; this test ends the recursion between
                // table and element.
                t += depth < MaxDepth && chance(40) ? element(depth + 1) : text();
                t += "</td>";
            }
            t += "</tr>";
        }
        return t + "</table>";
    }

    std::string element(int depth)
    {
        ++m_nodes;
        if (chance(8))
            return table(depth);
        static const char* const Tags[] = {"div", "span", "p", "section"};
        const std::string tag = Tags[pick(std::size(Tags))];
        std::string e = "<" + tag + " style=\"" + style() + "\">";
        // Deep chains are likelier than wide trees: a single child half the time.
        const size_t children = depth >= MaxDepth || m_nodes >= MaxNodes ? 0 : chance(50) ? 1 : pick(4);
        // A childless element is given a text, though the one drawn may be empty.
        if (children == 0 || chance(30))
            e += text();
        // The budget is tested again before each child, since the subtree of the one before may
        // have used it up: of three children chosen, the last two may be dropped.
        for (size_t i = 0; i < children && m_nodes < MaxNodes; ++i)
            e += chance(85) ? element(depth + 1) : text();
        return e + "</" + tag + ">";
    }

    std::mt19937_64 m_random;
    int m_nodes = 0;
};

class GeneratedPagesTest : public FixedFontPageTest
{
protected:
    // Loads one page into a 400x300 host, lets it settle and destroys it; answers
    // what went wrong.
    testsupport::InputFault tryPage(const std::string& html)
    {
        // Made before the load, so that warnings logged during the build count as well as those of
        // the flushes.
        testsupport::LogMarker log("generated page");
        UIWidgetPtr host = make("host");
        host->setRect(Rect(0, 0, layoutfixtures::HostWidth, layoutfixtures::HostHeight));
        write("modules/g/p.html", html);

        const auto start = std::chrono::steady_clock::now();
        const uint32_t id = g_html.load("g", "p.html", host);
        int flushes = 0;
        while (UIWidget::pendingHtmlUpdates() > 0 && flushes < MaxFlushes) {
            UIWidget::flushHtmlUpdates();
            ++flushes;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // Read before the destroy below, after which the id no longer leads to a root widget. The
        // verdict waits until the clean-up is done, so a failing page leaves nothing behind for
        // the next one.
        const size_t pending = UIWidget::pendingHtmlUpdates();
        const UIWidgetPtr root = g_html.getRootWidget(id);
        g_html.destroy(id);
        host->destroy();
        // Bounded as well, so that a page which keeps queueing updates cannot hang the run.
        for (int i = 0; i < MaxFlushes && UIWidget::pendingHtmlUpdates() > 0; ++i)
            UIWidget::flushHtmlUpdates();
        pump();

        if (!root)
            return {"no root widget"};
        if (pending > 0)
            return {std::to_string(pending) + " updates still pending after " + std::to_string(MaxFlushes) + " flushes"};
        // The fault is returned whole, so that its overTime mark reaches the caller along with the
        // text.
        if (testsupport::InputFault slow = testsupport::timeFault(took, PageTimeBound); slow.overTime)
            return slow;
        if (log.count("flush", Fw::LogWarning) > 0)
            return {"a flush gave up: " + log.lines(Fw::LogWarning).front()};
        return {};
    }
};

TEST_F(GeneratedPagesTest, RandomPagesSettleInBoundedTime)
{
    const testsupport::GeneratedInputs inputs{std::filesystem::path(VELMORA_TEST_OUTPUT_DIR) / "generated-pages",
                                              ".html", 1000, 400, std::chrono::seconds(40)};
    // A new generator is made for each seed, so a page does not depend on the pages before it.
    const testsupport::GeneratedRun run = testsupport::checkGeneratedInputs(
        inputs, [](uint64_t seed) { return "<html>" + PageGenerator(seed).page() + "</html>"; },
        [this](const std::string& html) { return tryPage(html); });
    ASSERT_TRUE(run.fault.empty()) << run.fault;
    // Without this a run so slow that it checked hardly any page would pass.
    EXPECT_GE(run.checked, 20) << "too few pages checked in the time given";
}


// Loads one kept page again: VELMORA_GENERATED_PAGE=path html_tests
// --gtest_also_run_disabled_tests --gtest_filter='*KeptPage*'
TEST_F(GeneratedPagesTest, DISABLED_AKeptPageSettles)
{
    const char* path = std::getenv("VELMORA_GENERATED_PAGE");
    if (!path)
        GTEST_SKIP() << "VELMORA_GENERATED_PAGE names no page";
    std::ifstream in(path);
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // buffer iterators keep blanks and line breaks, which matter to the white-space modes.
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const testsupport::InputFault fault = tryPage(html);
    EXPECT_TRUE(fault.text.empty()) << fault.text;
}

} // namespace
