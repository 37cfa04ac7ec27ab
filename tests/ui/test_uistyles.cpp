/*
 * Checks how styles reach widgets, how declarations are stored and inherited in the registry, and
 * how interface text becomes a tree of widgets. Most tests parse inline text or written files,
 * pass the result to a widget or to g_ui, then read back the widget, the style node or the
 * registry. Styles and variables in g_ui are shared by all loads within a test, so an earlier
 * import decides what a later name resolves to. Failures show up as counted log lines or
 * exceptions, and widget events as strings that takeEvents() returns and clears. Deferred updates
 * run only when pump() is called.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include <fmt/format.h>

#include "html/htmlnode.h"
#include "script/luabinder.h"
#include "platform/platform.h"
#include "ui/uifilestest.h"

namespace {

using StyleApplyTest = UIFilesTest;

// A key starting with "!" holds a script expression. Applying the style replaces it in the node by
// the plain key with the result: bump() returns 40 + 1, and adding 1 gives "42". The counter shows
// whether a second application evaluates it again.
TEST_F(StyleApplyTest, ExpressionKeysRunOnceAndBecomePlainKeys)
{
    const auto w = make("w");
    run("calls = 0 function bump() calls = calls + 1 return 40 + calls end");
    const QXMLNodePtr style = node("Panel\n  !text: bump() + 1\n  !id: nil\n");
    w->applyStyle(style);
    EXPECT_EQ(w->getText(), "42");
    ASSERT_TRUE(style->get("text"));
    EXPECT_EQ(style->get("text")->value(), "42");
    EXPECT_FALSE(style->get("!text"));
    // nil converts through tostring like any other value
    EXPECT_EQ(style->get("id")->value(), "nil");

    w->applyStyle(style);
    EXPECT_EQ(eval<int>("calls"), 1) << "a node applied twice evaluates nothing the second time";
}

// The expression "1 +" cannot be parsed, so the application fails midway. The widget must then
// look as if it had never been styled: no event, the applying flag cleared and the first-style
// state still set.
TEST_F(StyleApplyTest, FailuresAreLoggedAndKeepTheFirstStyleDecisionPending)
{
    const auto parent = make("parent");
    const auto w = make("w", parent);
    run("listen(w, 'onStyleApply')");
    w->applyStyle(node("Panel\n  !text: 1 +\n"));
    EXPECT_EQ(countLogs("failed to apply style to widget 'w': ", Fw::LogError), 1);
    EXPECT_TRUE(w->isFirstOnStyle());
    EXPECT_FALSE(w->hasFlag(UIWidget::FlagApplyingStyle));
    EXPECT_EQ(takeEvents(), "");

    // An empty node changes nothing and raises nothing.
    w->applyStyle(node("Panel\n"));
    EXPECT_EQ(takeEvents(), "");
    EXPECT_TRUE(w->isFirstOnStyle());

    w->applyStyle(node("Panel\n  text: ok\n"));
    EXPECT_EQ(takeEvents(), "w onStyleApply Panel table");
    EXPECT_FALSE(w->isFirstOnStyle());
    EXPECT_TRUE(w->isFocused()) << "the decision waited for the first good style";
}

// A style whose state styles undo each other's state ("$on" turns the widget off,
// "$!on" on) once recursed inside its own application until the stack overflowed.
// Its updates now follow each other as deferred work, and such a chain stops after
// 64 with one warning naming the widget; the pass ends, other events run, and a
// later state change styles the widget again.
TEST_F(StyleApplyTest, AStyleWhoseStatesUndoEachOtherNeitherRecursesNorRunsForEver)
{
    const UIWidgetPtr holder = make("holder");
    const UIWidgetPtr flip = g_ui.loadUIFromString(
        "Flip < UIWidget\n  $on:\n    on: false\n    height: 7\n  $!on:\n    on: true\n    height: 9\nFlip\n  id: flip\n",
        holder);
    ASSERT_TRUE(flip);
    bool eventRan = false;
    // Queued behind the updates that loading started, this event shows that an endless chain of
    // style updates does not starve other work.
    g_dispatcher.addEvent([&eventRan] { eventRan = true; });
    // Counts the events run from here on. The limit of 300 leaves room for 64 updates and the
    // geometry events raised by the changing heights, but not for an unbounded chain.
    const uint64_t before = g_dispatcher.getRunCount();
    pump();
    EXPECT_TRUE(eventRan);
    EXPECT_LE(g_dispatcher.getRunCount() - before, 300u) << "the chain of updates (and their geometry events) stops";
    const std::string warning =
        "style of widget 'flip' kept changing the states it depends on (64 updates in a row); it keeps the style it has";
    EXPECT_EQ(countLogs(warning), 1);
    const uint64_t stopped = g_dispatcher.getRunCount();
    pump();
    EXPECT_EQ(g_dispatcher.getRunCount(), stopped) << "nothing is left queued";

    // Picks the opposite of the current state, so that setOn() is a real change whichever state
    // the chain stopped in.
    const bool on = !flip->isOn();
    flip->setOn(on);
    // The height is read before pump(), so the first restyle must happen inside setOn() itself;
    // only the updates that follow it are deferred.
    EXPECT_EQ(flip->getHeight(), on ? 7 : 9) << "styled at once by a change from outside";
    pump();
    // The outside change starts a fresh chain that runs into the limit again. The count adds up
    // over the test, hence 2.
    EXPECT_EQ(countLogs(warning), 2);
}

// The first style applied to a child decides whether it takes its parent's focus. With "a" styled
// before "b", the last policy ends on "b", the first policy stays on "a", and none leaves no
// focused child, which the table writes as an empty id.
TEST_F(StyleApplyTest, FirstStyleFocusFollowsTheParentsPolicy)
{
    struct Case
    {
        Fw::AutoFocusPolicy policy;
        const char* focused;
    };
    for (const Case c : {Case{Fw::AutoFocusLast, "b"}, Case{Fw::AutoFocusFirst, "a"}, Case{Fw::AutoFocusNone, ""}}) {
        const auto parent = std::make_shared<UIWidget>();
        parent->setAutoFocusPolicy(c.policy);
        const auto a = make("a", parent);
        const auto b = make("b", parent);
        a->applyStyle(node("S\n  text: a\n"));
        b->applyStyle(node("S\n  text: b\n"));
        const UIWidgetPtr focused = parent->getFocusedChild();
        EXPECT_EQ(focused ? focused->getId() : "", c.focused) << int(c.policy);
        parent->destroy();
    }
}

TEST_F(StyleApplyTest, SetStyleCopiesTheRegistryAndSetStyleFromNodeShares)
{
    g_ui.importStyleFromQXML(node("Panel < UIWidget\n  text: hello\n  $pressed:\n    text: down\n"));
    const auto w = make("w");
    w->setStyle("Panel");
    EXPECT_EQ(w->getText(), "hello");
    ASSERT_TRUE(w->getStyle());
    // setStyle() gives the widget a node of its own, so editing it cannot change the registry
    // entry that other widgets are styled from.
    EXPECT_NE(w->getStyle(), g_ui.getStyle("Panel"));
    w->getStyle()->get("text")->setValue("changed");
    EXPECT_EQ(g_ui.getStyle("Panel")->get("text")->value(), "hello");

    // An undefined name is logged and the widget keeps the style it had.
    w->setStyle("Nope");
    EXPECT_EQ(countLogs("unable to retrieve style 'Nope': not a defined style", Fw::LogError), 1);
    EXPECT_EQ(w->getStyle()->tag(), "Panel");

    const QXMLNodePtr own = node("Own\n  text: mine\n");
    w->setStyleFromNode(own);
    // The very same node is kept, not a copy, so a later change to it is seen by the widget and by
    // whoever else holds it.
    EXPECT_EQ(w->getStyle(), own);
    EXPECT_EQ(w->getText(), "mine");
}

// Merging overlays keys only: "text" is replaced, "color" stays because the second node lacks it,
// and the tag and source remain those of the first style.
TEST_F(StyleApplyTest, MergeKeepsTheStylesNameAndSource)
{
    const auto w = make("w");
    w->setStyleFromNode(node("Panel\n  text: a\n  color: red\n", "panel.qxui"));
    const std::string source = w->getStyle()->source();
    w->mergeStyle(node("Other\n  text: b\n", "other.qxui"));
    EXPECT_EQ(w->getStyle()->tag(), "Panel");
    EXPECT_EQ(w->getStyle()->source(), source);
    EXPECT_EQ(w->getStyle()->get("text")->value(), "b");
    EXPECT_EQ(w->getStyle()->get("color")->value(), "red");
    EXPECT_EQ(w->getText(), "b");

    // A widget never styled starts from an empty style named after the node.
    const auto fresh = make("fresh");
    fresh->mergeStyle(node("Fresh\n  text: c\n"));
    ASSERT_TRUE(fresh->getStyle());
    EXPECT_EQ(fresh->getStyle()->tag(), "Fresh");
    EXPECT_EQ(fresh->getText(), "c");
}

// Widgets built from page markup never run script text found in their styles.
class PageWidget : public UIWidget
{
public:
    // Having an HTML node is all that sets this widget apart from a plain one.
    PageWidget() { m_htmlNode = std::make_shared<HtmlNode>(); }
};

TEST_F(StyleApplyTest, PageWidgetsNeverEvaluateExpressionKeys)
{
    g_lua.registerClass<PageWidget, UIWidget>("PageWidget");
    const auto w = std::make_shared<PageWidget>();
    w->setId("page");
    run("ran = false function probe() ran = true return 'x' end");
    const QXMLNodePtr style = node("Page\n  !text: probe()\n");
    w->mergeStyle(style);
    EXPECT_FALSE(eval<bool>("ran"));
    EXPECT_EQ(w->getText(), "");
    // The key stays as it was written, whereas on an ordinary widget it would have been replaced
    // by a plain "text" key.
    EXPECT_TRUE(style->get("!text"));
}

using StyleRegistryTest = UIFilesTest;

// Window overrides "text" and inherits "color" from Panel, and its class comes through both levels
// from UIWidget.
TEST_F(StyleRegistryTest, DeclarationsInheritAndAreFoundByExactOrLowerCaseName)
{
    g_ui.importStyleFromQXML(node("Panel < UIWidget\n  text: base\n  color: red\n"));
    g_ui.importStyleFromQXML(node("Window < Panel\n  text: window\n"));
    EXPECT_EQ(g_ui.getStyleClass("Panel"), "UIWidget") << "the base class style is made on the fly";
    const QXMLNodePtr window = g_ui.getStyle("Window");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->tag(), "Window");
    EXPECT_EQ(window->get("text")->value(), "window");
    EXPECT_EQ(window->get("color")->value(), "red");
    EXPECT_EQ(g_ui.getStyleClass("Window"), "UIWidget");

    // Lookup accepts the declared spelling or its all lower-case form, and both lead to the same
    // node; any other casing finds nothing.
    EXPECT_EQ(g_ui.getStyle("panel"), g_ui.getStyle("Panel"));
    EXPECT_FALSE(g_ui.getStyle("PANEL"));
    EXPECT_EQ(g_ui.getStyleName("window"), "Window");
    // Unknown names answer with an empty string and do not throw.
    EXPECT_EQ(g_ui.getStyleName("Missing"), "");
    EXPECT_EQ(g_ui.getStyleClass("Missing"), "");
}

TEST_F(StyleRegistryTest, UniqueStylesResistPlainRedeclaration)
{
    // "#" opens a comment line in files: unique declarations come from nodes built
    // by code, which take the tag as it is.
    const auto declare = [](const std::string& tag, const std::string& text) {
        // Parses an ordinary declaration and then overwrites its tag, which is how a "#" gets past
        // the parser.
        const QXMLNodePtr n = node("X < UIWidget\n  text: " + text + "\n");
        n->setTag(tag);
        g_ui.importStyleFromQXML(n);
    };
    // The plain redeclaration is ignored because the first one was unique. Another unique one does
    // replace it, and a space before the "#" makes no difference.
    declare("#Window < UIWidget", "first");
    declare("Window < UIWidget", "plain");
    EXPECT_EQ(g_ui.getStyle("Window")->get("text")->value(), "first");
    declare(" #Window < UIWidget", "second");
    EXPECT_EQ(g_ui.getStyle("Window")->get("text")->value(), "second");
    // The unique mark is kept as a key in the style itself.
    EXPECT_EQ(g_ui.getStyle("Window")->get("__unique")->value(), "true");
}

// Covers two "<" signs, a missing base and an undefined base. Each must throw before an entry is
// stored.
TEST_F(StyleRegistryTest, BadDeclarationsThrowAndLeaveNoEntryBehind)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    for (const Case c : {Case{"A < B < C\n  x: 1\n", "not a valid style declaration"},
                         Case{"A <\n  x: 1\n", "not a valid style declaration"},
                         Case{"UIButton < Undefined\n  x: 1\n", "base style 'Undefined', is not defined"}}) {
        try {
            g_ui.importStyleFromQXML(node(c.text));
            // Reached only when the import did not throw, so an accepted declaration fails the
            // test.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const stdext::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The failed declaration of UIButton did not poison the class style.
    EXPECT_FALSE(g_ui.hasStyleEntry("A"));
    // UIButton was the name in the failed declaration, yet its class style can still be made on
    // demand.
    EXPECT_EQ(g_ui.getStyleClass("UIButton"), "UIButton");
}

TEST_F(StyleRegistryTest, ImportStyleReadsDeclarationsIgnoresWidgetsAndKeepsVariables)
{
    // Declares a variable, a style that uses it and a plain widget. The import takes the first two
    // and builds nothing from the widget.
    write("styles/base.qxui", "&accent: #ff0000\nPanel < UIWidget\n  color: $accent\nUIWidget\n  id: ignored\n");
    write("styles/more.qxui", "Label < Panel\n  background-color: $accent\n");
    write("styles/bad.qxui", "Good < UIWidget\n  x: 1\nBad < Nowhere\n  x: 1\nLater < UIWidget\n  x: 1\n");
    // Works with or without the extension; the next call gives it in full.
    EXPECT_TRUE(g_ui.importStyle("/styles/base"));
    EXPECT_TRUE(g_ui.importStyle("/styles/more.qxui"));
    EXPECT_EQ(g_ui.getStyle("Label")->get("background-color")->value(), "#ff0000")
        << "variables of one file reach the files read after it";
    // Label inherits the colour already resolved from the variable, not the text "$accent".
    EXPECT_EQ(g_ui.getStyle("Label")->get("color")->value(), "#ff0000");
    EXPECT_EQ(g_ui.getVariables().count("accent"), 1u);

    // Declarations are taken in file order and the import stops at the first bad one: Good is
    // already stored, Later is never reached.
    EXPECT_FALSE(g_ui.importStyle("/styles/bad"));
    EXPECT_EQ(countLogs("Failed to import UI styles from '/styles/bad.qxui': ", Fw::LogError), 1);
    EXPECT_TRUE(g_ui.getStyle("Good")) << "styles before the failure stay";
    EXPECT_FALSE(g_ui.hasStyleEntry("Later"));

    // Clearing drops the variables along with the styles, so neither reaches a later import.
    g_ui.clearStyles();
    EXPECT_FALSE(g_ui.hasStyleEntry("Label"));
    EXPECT_TRUE(g_ui.getVariables().empty());
}

// The device or system name goes after the base name in interface files ("inventory.mobile.qxui")
// but in front of it in style files ("mobile.inventory"), and the directory is kept in both. A
// path starting with "./" keeps its extension in the interface name.
TEST_F(StyleRegistryTest, CompanionNames)
{
    struct Case
    {
        const char* file;
        const char* ui;
        const char* style;
    };
    for (const Case c : {Case{"/modules/game/inventory.qxui", "/modules/game/inventory.mobile.qxui", "/modules/game/mobile.inventory"},
                         Case{"/styles/buttons", "/styles/buttons.mobile.qxui", "/styles/mobile.buttons"},
                         Case{"plain.qxui", "plain.mobile.qxui", "mobile.plain"},
                         Case{"./dir/file.qxui", "./dir/file.qxui.mobile.qxui", "./dir/mobile.file"}}) {
        EXPECT_EQ(UIManager::companionUIName(c.file, "mobile"), c.ui) << c.file;
        EXPECT_EQ(UIManager::companionStyleName(c.file, "mobile"), c.style) << c.file;
    }
}

// Pins the device to desktop and Windows, so that the companion files looked up do not depend on
// the machine running the tests. It also defines UIProbe, a script class whose widgets record
// their creation, styling and setup.
class InterfaceFileTest : public UIFilesTest
{
protected:
    void SetUp() override
    {
        UIFilesTest::SetUp();
        // Must be read before setDevice() below, since TearDown() restores this value.
        m_device = g_platform.getDevice();
        g_platform.setDevice({DeviceType::Desktop, OperatingSystem::Windows});
        // A widget class whose widgets log what happens to them.
        run(R"(
UIProbe = {}
function UIProbe.create()
  local w = UIWidget.create()
  listen(w, 'onCreate', 'onStyleApply', 'onSetup')
  return w
end
)");
    }
    void TearDown() override
    {
        g_platform.setDevice(m_device);
        g_ui.setDebugBoxesDrawing(false); // a script may have switched them on
        UIFilesTest::TearDown();
    }
    Device m_device;
};

TEST_F(InterfaceFileTest, WidgetsAreBuiltStyledWithChildrenBetweenCreateAndSetup)
{
    // Box has a child node in its style, so each Box used gets an "inner" widget, while Window's
    // own node lists the two boxes. Window and Box both derive from UIProbe, so every widget here
    // reports its events.
    write("ui/window.qxui", R"(Box < UIProbe
  id: box
  text: box
  UIProbe
    id: inner
Window < UIProbe
  text: window
Window
  id: main
  Box
  Box
    id: second
)");
    const UIWidgetPtr main = g_ui.displayUI("/ui/window");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->getParent(), g_ui.getRootWidget());
    EXPECT_EQ(main->getId(), "main");
    EXPECT_EQ(main->getText(), "window");
    ASSERT_EQ(main->getChildCount(), 2);
    // Child indexes start at 1, so index 2 is the last of the two.
    EXPECT_EQ(main->getChildByIndex(2)->getId(), "second");
    ASSERT_EQ(main->getChildByIndex(1)->getChildCount(), 1) << "child nodes of a style make widgets of every use";
    EXPECT_EQ(main->getChildByIndex(2)->getChildByIndex(1)->getId(), "inner");
    // "onCreate" before the style (the id is not set yet), the widget's own
    // properties, then its children, then "onSetup".
    const std::string events = std::regex_replace(takeEvents(), std::regex("widget[0-9]+"), "new");
    // Generated ids such as "widget12" were turned into "new", so the text does not depend on how
    // many widgets came before. The order is nested: main is created first and set up last, and
    // each box finishes its inner widget before its own setup and before the next box begins.
    EXPECT_EQ(events, "new onCreate|main onStyleApply Window table|"
                      "new onCreate|box onStyleApply Box table|new onCreate|inner onStyleApply UIProbe table|"
                      "inner onSetup|box onSetup|"
                      "new onCreate|second onStyleApply Box table|new onCreate|inner onStyleApply UIProbe table|"
                      "inner onSetup|second onSetup|main onSetup");
    // Child nodes do not stay in the widget's style.
    for (const QXMLNodePtr& child : main->getStyle()->children())
        EXPECT_TRUE(child->isUnique()) << child->tag();
}

TEST_F(InterfaceFileTest, LoadErrorsAreLoggedAndAnswerEmpty)
{
    // Each file fails in its own way: two main widgets, declarations only, an undefined style, and
    // a style whose "__class" names no known class.
    write("ui/two.qxui", "UIWidget\n  id: a\nUIWidget\n  id: b\n");
    write("ui/styles.qxui", "Only < UIWidget\n  x: 1\n");
    write("ui/undefined.qxui", "Unknown\n  id: x\n");
    write("ui/noclass.qxui", "Free < UIWidget\n  __class: NoSuchClass\nFree\n");
    EXPECT_FALSE(g_ui.loadUI("/ui/two", nullptr));
    EXPECT_EQ(countLogs("Failed to load UI from '/ui/two': cannot have multiple main widgets in qxui files",
                        Fw::LogError), 1);
    EXPECT_FALSE(g_ui.loadUI("/ui/styles", nullptr));
    // The load returns no widget, yet the declarations it read remain in the registry.
    EXPECT_TRUE(g_ui.getStyle("Only"));
    // The one match is the earlier error for /ui/two: the level given is a minimum, so the debug
    // line for the file with only styles is not counted.
    EXPECT_EQ(countLogs("Failed to load", Fw::LogWarning), 1) << "only styles: logged at debug level";
    EXPECT_FALSE(g_ui.loadUI("/ui/undefined", nullptr));
    EXPECT_EQ(countLogs("'Unknown' is not a defined style", Fw::LogError), 1);
    EXPECT_FALSE(g_ui.loadUI("/ui/noclass", nullptr));
    EXPECT_EQ(countLogs("unable to create widget of type 'NoSuchClass'", Fw::LogError), 1);
    EXPECT_FALSE(g_ui.loadUI("/ui/missing", nullptr));
    EXPECT_EQ(countLogs("Failed to load UI from '/ui/missing'", Fw::LogError), 1);

    EXPECT_FALSE(g_ui.createWidget("Unknown", nullptr));
    EXPECT_EQ(countLogs("Failed to create widget from style 'Unknown': 'Unknown' is not a defined style",
                        Fw::LogError), 1);
    EXPECT_FALSE(g_ui.loadUIFromString("A < B < C\n", nullptr));
    EXPECT_EQ(countLogs("Failed to load UI from string: ", Fw::LogError), 1);
    // pcall() returns false and then the error, and select(2, ...) picks the error. The table has
    // no tag, hence the empty style name in the message.
    const std::string error = eval<std::string>("tostring(select(2, pcall(g_ui.createWidgetFromQXML, {text = 'x'}, nil)))");
    EXPECT_NE(error.find("'' is not a defined style"), std::string::npos) << "direct calls raise a script error";
}

TEST_F(InterfaceFileTest, StylesThatHoldThemselvesFailBeforeBuildingAndNestingIsBounded)
{
    // The deepest chain of first children under a widget.
    const auto depthUnder = [](UIWidgetPtr widget) {
        // Follows first children only and counts the steps: a widget without children, or a null
        // one, gives 0.
        int depth = 0;
        while (widget && widget->getChildCount() > 0) {
            widget = widget->getChildByIndex(1);
            ++depth;
        }
        return depth;
    };
    const UIWidgetPtr holder = make("holder");
    struct Case
    {
        const char* name;
        const char* text;
        const char* style;
    };
    // Once, twice over (without the check, twice as many widgets at every level),
    // through a child's own child, and through another style.
    const Case cases[] = {
        {"self", "Loop < UIWidget\n  Loop\nLoop\n", "Loop"},
        {"twice", "Twice < UIWidget\n  Twice\n  Twice\nTwice\n", "Twice"},
        {"inner", "Inner < UIWidget\n  UIWidget\n    Inner\nInner\n", "Inner"},
        {"pair", "Ping < UIWidget\n  Pong\nPong < UIWidget\n  UIWidget\n  Ping\nPing\n  id: top\n", "Ping"},
    };
    for (const Case& c : cases) {
        // The time limit catches a check that comes too late: a style holding itself twice would
        // double the number of widgets at each level.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(g_ui.loadUIFromString(c.text, holder)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(countLogs(fmt::format("Failed to load UI from string: style '{}' holds a widget of its own style",
                                        c.style),
                            Fw::LogError),
                  1)
            << c.name;
        // An empty holder proves that the cycle was found before the first widget was made.
        EXPECT_EQ(holder->getChildCount(), 0) << c.name;
        // Each case starts with an empty registry, so no style of the case before can take part in
        // the next cycle.
        g_ui.clearStyles();
    }
    write("ui/pair.qxui", "Ping < UIWidget\n  Pong\nPong < UIWidget\n  Ping\nPing\n  id: top\n");
    EXPECT_FALSE(g_ui.loadUI("/ui/pair", nullptr));
    EXPECT_EQ(countLogs("Failed to load UI from '/ui/pair': style 'Ping' holds a widget of its own style",
                        Fw::LogError),
              1);

    // A file may nest widgets of one style inside each other: the style holds none.
    write("ui/boxes.qxui", "Box < UIWidget\n  height: 4\nBox\n  Box\n    Box\n");
    const UIWidgetPtr boxes = g_ui.loadUI("/ui/boxes", holder);
    ASSERT_TRUE(boxes);
    // Three boxes, one inside the other, make two steps below the outermost.
    EXPECT_EQ(depthUnder(boxes), 2);
    // depthUnder() follows the first child, so these boxes must be gone before the holder is
    // measured below; otherwise it would find 3 instead of the deep chain.
    boxes->destroy();

    // Past the depth bound a file's own nesting fails; the widgets made so far stay.
    std::string deep = "UIWidget\n";
    // Indents each line two spaces more than the one before, so every widget is the child of the
    // previous one and the text goes 5 levels past what the bound needs.
    for (int level = 1; level <= UIManager::MaxCreationDepth + 5; ++level)
        deep += std::string(static_cast<size_t>(level) * 2, ' ') + "UIWidget\n";
    EXPECT_FALSE(g_ui.loadUIFromString(deep, holder));
    EXPECT_EQ(countLogs(fmt::format("Failed to load UI from string: widgets nest more than {} levels deep at 'UIWidget'",
                                    UIManager::MaxCreationDepth),
                        Fw::LogError),
              1);
    EXPECT_EQ(depthUnder(holder), UIManager::MaxCreationDepth) << "the widgets made so far stay attached";

    // The bound is counted from where the creation starts: the manager goes on.
    write("ui/fine.qxui", "Fine < UIWidget\n  UIWidget\n    UIWidget\nFine\n  id: fine\n");
    // Loads into the same holder after the failure. It would fail too if the aborted load had left
    // its depth count raised or if the holder's own depth were included.
    const UIWidgetPtr fine = g_ui.loadUI("/ui/fine", holder);
    ASSERT_TRUE(fine);
    EXPECT_EQ(depthUnder(fine), 2);
}

// With all three files present the system's widget is returned, and once that file is removed the
// device's. The three ids "own", "device" and "system" tell which file made it.
TEST_F(InterfaceFileTest, CompanionsReplaceTheMainWidgetSystemLast)
{
    write("ui/panel.qxui", "Panel < UIWidget\n  text: base\nPanel\n  id: own\n");
    write("ui/panel.desktop.qxui", "Panel\n  id: device\n");
    // OsPanel derives from Panel, which only the base file declares, so the base file's styles
    // have to be read before this companion.
    write("ui/panel.windows.qxui", "OsPanel < Panel\n  text: os\nOsPanel\n  id: system\n");
    UIWidgetPtr w = g_ui.loadUI("/ui/panel", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getId(), "system");
    EXPECT_EQ(w->getText(), "os");
    EXPECT_EQ(countLogs("Found os style 'windows' for '/ui/panel'", Fw::LogInfo), 1);

    std::filesystem::remove(m_root / "ui/panel.windows.qxui");
    w = g_ui.loadUI("/ui/panel", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getId(), "device");

    // Style files: the device's and the system's companions follow the file.
    write("styles/buttons.qxui", "Button < UIWidget\n  text: plain\n");
    write("styles/windows.buttons.qxui", "Button < UIWidget\n  text: system\n");
    // With true the companion is read after the file, so its Button replaces the plain one. With
    // false only the file is read, and its declaration takes over again.
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons", true));
    EXPECT_EQ(g_ui.getStyle("Button")->get("text")->value(), "system");
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons", false));
    EXPECT_EQ(g_ui.getStyle("Button")->get("text")->value(), "plain");
}

TEST_F(InterfaceFileTest, ScriptTableBuildsFromStringsAndStyleNames)
{
    // The first line asks for a file that does not exist: the import must not raise a script
    // error, or the globals used by the checks below would never be set.
    run(R"(
g_ui.importStyle('/nothing-here')
root = g_ui.getRootWidget()
w = g_ui.loadUIFromString('Tag < UIWidget\n  text: hi\nTag\n  id: fromString\n', root)
made = g_ui.createWidget('Tag', w)
)");
    EXPECT_EQ(eval<std::string>("w:getId()"), "fromString");
    EXPECT_EQ(eval<std::string>("w:getParent():getId()"), "root");
    EXPECT_EQ(eval<std::string>("made:getText()"), "hi");
    EXPECT_EQ(eval<std::string>("g_ui.getStyleClass('Tag')"), "UIWidget");
    // To a script the style is a table whose fields are the style's keys.
    EXPECT_EQ(eval<std::string>("g_ui.getStyle('Tag').text"), "hi");
    EXPECT_FALSE(eval<bool>("g_ui.isMouseGrabbed()"));
    run("w:grabMouse()");
    EXPECT_TRUE(eval<bool>("g_ui.isMouseGrabbed()"));
    run("w:ungrabMouse()");
    EXPECT_FALSE(eval<bool>("g_ui.isMouseGrabbed()"));
    run("g_ui.setDebugBoxesDrawing(true)");
    EXPECT_TRUE(eval<bool>("g_ui.isDrawingDebugBoxes()"));
    // Text without any node gives nil to the script and no error.
    EXPECT_EQ(eval<bool>("g_ui.loadUIFromString('', root) == nil"), true);
}

} // namespace
