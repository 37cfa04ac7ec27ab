// Random interface files from fixed seeds: style declarations with long inheritance
// chains, styles that hold themselves (directly, twice over, or through another),
// deep widget nesting, anchors to missing widgets, layouts and numbers at and past
// every limit. Each file is parsed and loaded into the real interface within a time
// bound: it may fail with an error, but never crashes, never hangs and never leaves
// the interface unusable. A failing file is written to test-output/generated-interfaces
// under its seed.
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "support/generatedinputs.h"
#include "ui/uifilestest.h"

namespace {

// Generous: a file of a few hundred kilobytes loads in tens of milliseconds, and what
// this catches (building without end, or twice as much at every level) takes
// minutes.
constexpr auto FileTimeBound = std::chrono::milliseconds(2000 * testsupport::SanitizerSlowDown);

class InterfaceGenerator
{
public:
    explicit InterfaceGenerator(uint64_t seed) : m_random(seed) {}

    std::string file()
    {
        std::string out;
        const size_t styles = 1 + pick(12);
        for (size_t i = 0; i < styles; ++i) {
            // A chain: each style built on an earlier one (or on a class, or on one
            // declared later, which does not exist yet).
            std::string base = "UIWidget";
            if (i > 0 && chance(70))
                base = name(pick(i));
            else if (chance(3))
                base = name(i + 1 + pick(3));
            else if (chance(3))
                base = name(i); // itself
            out += name(i) + " < " + base + "\n";
            properties(out, 1);
            // Children of the style's own kind or of another style: self-reference,
            // twice over, and cycles through another style.
            for (size_t c = 0, n = pick(3); c < n; ++c) {
                // Now and then the style itself, which with two such children
                // would double the widgets at every level.
                const std::string child = !chance(97) ? name(pick(styles)) : i > 0 ? name(pick(i)) : "UIWidget";
                if (chance(2))
                    out += "  " + name(i) + "\n  " + name(i) + "\n";
                out += "  " + child + "\n";
                properties(out, 2);
            }
        }
        // A long chain of styles, each on the one before.
        if (chance(20)) {
            const size_t chain = 50 + pick(400);
            out += "Chain0 < UIWidget\n  height: 1\n";
            for (size_t i = 1; i < chain; ++i)
                out += "Chain" + std::to_string(i) + " < Chain" + std::to_string(i - 1) + "\n";
            out += "Chain" + std::to_string(chain - 1) + "\n";
            return out;
        }
        // The main widget and a deep tree under it.
        out += (chance(80) ? name(pick(styles)) : std::string("UIWidget")) + "\n";
        out += "  id: main\n";
        widgets(out, 1, 0);
        return out;
    }

private:
    size_t pick(size_t count) { return static_cast<size_t>(m_random() % count); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
    static std::string name(size_t i) { return "Gen" + std::to_string(i); }

    std::string number()
    {
        static const char* const Extremes[] = {"2147483647", "-2147483648", "2147483648", "-2147483649",
                                               "99999999999999999999", "1e308", "-1e308", "nan", "inf",
                                               "-0", "0x7fffffff", "", "12abc", "1.5"};
        if (chance(40))
            return Extremes[pick(std::size(Extremes))];
        return std::to_string(static_cast<int>(pick(400)) - 50);
    }

    void properties(std::string& out, int indent)
    {
        const std::string pad(static_cast<size_t>(indent) * 2, ' ');
        for (size_t i = 0, n = pick(6); i < n; ++i) {
            switch (pick(16)) {
            case 0: out += pad + "size: " + number() + " " + number() + "\n"; break;
            case 1: out += pad + "width: " + number() + "\n"; break;
            case 2: out += pad + "height: " + number() + "\n"; break;
            case 3: out += pad + "margin: " + number() + "\n"; break;
            case 4: out += pad + "padding: " + number() + " " + number() + "\n"; break;
            case 5: out += pad + "opacity: " + number() + "\n"; break;
            case 6: out += pad + "text: " + std::string(pick(2) ? 5000 : 3, 'x') + "\n"; break;
            case 7: out += pad + "text-wrap: true\n" + pad + "text-auto-resize: true\n"; break;
            case 8: out += pad + "anchors.left: " + (pick(2) ? "parent.left" : "missing.right") + "\n"; break;
            case 9: out += pad + "anchors.fill: " + (pick(2) ? "parent" : "prev") + "\n"; break;
            case 10: out += pad + "anchors.centerIn: " + (pick(2) ? "next" : "main") + "\n"; break;
            case 11: {
                static const char* const Layouts[] = {"verticalBox", "horizontalBox", "grid", "anchor", "none"};
                out += pad + "layout:\n" + pad + "  type: " + Layouts[pick(std::size(Layouts))] + "\n";
                out += pad + "  spacing: " + number() + "\n" + pad + "  fit-children: true\n";
                if (chance(50))
                    out += pad + "  cell-size: " + number() + " " + number() + "\n" + pad + "  num-columns: " +
                           number() + "\n";
                break;
            }
            case 12: out += pad + "border: " + number() + " red\n"; break;
            case 13: out += pad + "rotation: " + number() + "\n"; break;
            case 14: out += pad + "icon-size: " + number() + " " + number() + "\n"; break;
            default: out += pad + "visible: " + (pick(2) ? "true" : "maybe") + "\n"; break;
            }
        }
    }

    void widgets(std::string& out, int depth, int made)
    {
        if (depth > 60)
            return;
        const size_t children = chance(60) ? 1 : pick(3);
        for (size_t i = 0; i < children; ++i) {
            out += std::string(static_cast<size_t>(depth) * 2, ' ') + (chance(50) ? "UIWidget" : name(pick(4))) + "\n";
            out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + "id: w" + std::to_string(made + 1) + "\n";
            properties(out, depth + 1);
            widgets(out, depth + 1, made + 1);
        }
    }

    std::mt19937_64 m_random;
};

class GeneratedInterfacesTest : public UIFilesTest
{
protected:
    // Parses the text, then loads it under the root from a file and from a string;
    // answers what went wrong.
    testsupport::InputFault tryFile(const std::string& text)
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            std::istringstream in(text);
            QXMLDocument::parse(in, "generated.qxui");
        } catch (const QXMLException&) {
            // A parse error is a fine answer to a hostile file.
        }
        write("ui/generated.qxui", text);
        for (const bool fromString : {false, true}) {
            const UIWidgetPtr w = fromString ? g_ui.loadUIFromString(text, g_ui.getRootWidget())
                                             : g_ui.loadUI("/ui/generated", g_ui.getRootWidget());
            if (w)
                w->destroy();
            // A load that fails part way leaves the widgets it made under the parent.
            for (const UIWidgetPtr& left : UIWidgetList(g_ui.getRootWidget()->getChildren()))
                left->destroy();
            g_ui.clearStyles();
        }
        pump();
        return testsupport::timeFault(std::chrono::steady_clock::now() - start, FileTimeBound);
    }
};

TEST_F(GeneratedInterfacesTest, RandomInterfaceFilesLoadOrFailInBoundedTime)
{
    const testsupport::GeneratedInputs inputs{std::filesystem::path(VELMORA_TEST_OUTPUT_DIR) / "generated-interfaces",
                                              ".qxui", 5000, 300, std::chrono::seconds(30)};
    const testsupport::GeneratedRun run = testsupport::checkGeneratedInputs(
        inputs, [](uint64_t seed) { return InterfaceGenerator(seed).file(); },
        [this](const std::string& text) { return tryFile(text); });
    ASSERT_TRUE(run.fault.empty()) << run.fault;
    EXPECT_GE(run.checked, 20) << "too few files checked in the time given";
    // The interface still works: a plain file loads after all of them.
    write("ui/plain.qxui", "Plain < UIWidget\n  size: 20 20\nPlain\n  id: plain\n");
    const UIWidgetPtr plain = g_ui.loadUI("/ui/plain", g_ui.getRootWidget());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getWidth(), 20);
    plain->destroy();
}

} // namespace
