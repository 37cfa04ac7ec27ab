// Styling a page: the cascade onto the nodes (state keys, the override rule,
// inheritance), legacy presentational attributes, finishing each widget (merged
// style, classes, layout, radio groups, attribute call-outs) and html ids.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/qxmlnode.h"
#include "html/htmlcascade.h"
#include "html/htmlfinish.h"
#include "htmldocumenttest.h"
#include "support/logmarker.h"
#include "ui/uilayout.h"

namespace {

// Tests load a page, pick nodes by selector and then read the node styles, the widgets or the
// recorded script calls. The helpers work on the page loaded last.
class HtmlStyleTest : public HtmlDocumentTest
{
protected:
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        // Recording starts before a page is loaded, so the attribute and finish call-outs made
        // during loading are there for callsStartingWith to filter.
        run("recordCallOut('__applyOrBindHtmlAttribute') recordCallOut('__onHtmlProcessFinished')");
    }

    // Loads a page under a fresh parent and answers the widget of the first match.
    UIWidgetPtr page(const std::string& html, const std::string& css = "")
    {
        // Both files must be written before the load, because the page links to the sheet. Each
        // call overwrites them and replaces m_id, so nodeOf no longer reaches an earlier page.
        write("modules/p/page.css", css);
        write("modules/p/page.html", "<link href=page.css>" + html);
        m_id = load("p", "page.html", make("host"));
        return g_html.getRootWidget(m_id);
    }

    // Searches below the html element of the loaded page, so page() must have run and its markup
    // must contain html. Answers the first match or null; callers that dereference the result rely
    // on the selector matching.
    HtmlNodePtr nodeOf(const std::string& selector)
    {
        const UIWidgetPtr top = g_html.getRootWidget(m_id);
        const HtmlNodePtr html = g_html.findDocument(m_id)->root->querySelector("html");
        for (const HtmlNodePtr& match : html->querySelectorAll(selector))
            return match;
        return nullptr;
    }

    // Looks up in two steps, first the state key ("styles" for plain values, "$hover" and the like
    // for states), then the property. Null means that either is missing. The pointer leads into
    // the node's own map, so it is good only while the document keeps the node and its styles do
    // not change.
    static const StyleValue* styleOf(const HtmlNodePtr& node, const std::string& key, const std::string& property)
    {
        const auto states = node->styles.find(key);
        if (states == node->styles.end())
            return nullptr;
        const auto it = states->second.find(property);
        return it == states->second.end() ? nullptr : &it->second;
    }

    static std::string valueOf(const HtmlNodePtr& node, const std::string& property, const std::string& key = "styles")
    {
        const StyleValue* value = styleOf(node, key, property);
        return value ? value->value : "<none>";
    }

    std::vector<std::string> callsStartingWith(const std::string& prefix)
    {
        // Keeps the order in which the calls were made, which lets callers read the first entry as
        // the first call. Searching backwards from position 0 can match only at the start, so it
        // works as a prefix test.
        std::vector<std::string> out;
        for (const std::string& call : calls())
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    uint32_t m_id = 0;
};

TEST(HtmlCascadeRule, OverrideTable)
{
    // The first two flags describe the value already on the node, the next two the rule that wants
    // to set it. An important value from an ordinary rule holds even against a later important
    // one, while an important value from "*" gives way to an important rule.
    struct Case
    {
        bool existingImportant, existingUniversal, newUniversal, newImportant, replaces;
    };
    const Case cases[] = {
        // a rule other than "*"
        {false, false, false, false, true},
        {true, false, false, true, false},
        {true, true, false, false, false},
        {true, true, false, true, true},
        // a "*" rule over a "*" value
        {false, true, true, false, true},
        {true, true, true, false, false},
        {true, true, true, true, true},
        // a "*" rule over any other value (inherited ones included)
        {false, false, true, false, false},
        {false, false, true, true, true},
        {true, false, true, true, false},
    };
    for (const Case& c : cases) {
        const StyleValue existing{"x", "", c.existingImportant, c.existingUniversal};
        // On failure the four flags print as digits, so 1101 points to the row that starts true,
        // true, false, true.
        EXPECT_EQ(html::overridesStyle(existing, c.newUniversal, c.newImportant), c.replaces)
            << c.existingImportant << c.existingUniversal << c.newUniversal << c.newImportant;
    }
    // The key is a dollar sign and the state's name, with an exclamation mark between them when
    // the state is negated.
    EXPECT_EQ(html::stateKey({"hover", false}), "$hover");
    EXPECT_EQ(html::stateKey({"checked", true}), "$!checked");
}

TEST_F(HtmlStyleTest, LaterDeclarationsWinUnlessImportantAndUniversalOnesYield)
{
    // Each class shows one outcome: a takes the later of two equal rules, b keeps its important
    // green against a later white, c keeps blue although "*" comes later, and d loses 0.5 to the
    // important "*" value.
    page("<html><div><p class=a>x</p><p class=b>y</p><div class=c>z</div><div class=d>w</div></div></html>",
         "p{color:red} p{color:blue}"
         ".b{color:green !important} .b{color:white}"
         "div{color:blue} *{color:red}"
         ".d{opacity:0.5} *{opacity:0.25 !important}");
    EXPECT_EQ(valueOf(nodeOf(".a"), "color"), "blue");
    EXPECT_EQ(valueOf(nodeOf(".b"), "color"), "green");
    EXPECT_EQ(valueOf(nodeOf(".c"), "color"), "blue");
    EXPECT_EQ(valueOf(nodeOf(".d"), "opacity"), "0.25");
    // The mark stays with the stored value because later rules are judged by it: without the mark,
    // an important value would hold against any later important rule.
    EXPECT_TRUE(styleOf(nodeOf(".d"), "styles", "opacity")->fromUniversal);
}

TEST_F(HtmlStyleTest, StateRulesGoUnderTheirStateKeysOnly)
{
    page("<html><div><button>b</button><input type=checkbox></div></html>",
         "button:hover{color:red} input:not(:checked){opacity:0.5} button{color:blue}"
         "input:hover, input:focus{margin-left:2px}");
    const HtmlNodePtr button = nodeOf("button");
    EXPECT_EQ(valueOf(button, "color", "$hover"), "red");
    EXPECT_EQ(valueOf(button, "color"), "blue");

    const HtmlNodePtr input = nodeOf("input");
    EXPECT_EQ(valueOf(input, "opacity", "$!checked"), "0.5");
    // The plain block must stay without the property, or the value would apply whatever the state
    // is.
    EXPECT_EQ(styleOf(input, "styles", "opacity"), nullptr);
    // Selectors naming different states: the declarations go under each key.
    EXPECT_EQ(valueOf(input, "margin-left", "$hover"), "2px");
    EXPECT_EQ(valueOf(input, "margin-left", "$focus"), "2px");
    EXPECT_EQ(styleOf(input, "styles", "margin-left"), nullptr);

    // The widget's style holds the state block first, then the plain values.
    const QXMLNodePtr style = html::buildStyleNode(*button);
    // Stops the test on a wrong size, since both entries are read by index next.
    ASSERT_EQ(style->size(), 2u);
    EXPECT_EQ(style->children()[0]->tag(), "$hover");
    EXPECT_EQ(style->children()[0]->childValueOr("color", ""), "red");
    EXPECT_EQ(style->children()[1]->tag(), "color");
    EXPECT_EQ(style->children()[1]->value(), "blue");
    // The node above was built by hand; this checks that loading the page gave the widget a style
    // with the same state block.
    ASSERT_TRUE(button->getWidget()->getStyle());
    EXPECT_TRUE(button->getWidget()->getStyle()->get("$hover"));
}

TEST_F(HtmlStyleTest, InheritedValuesCarryTheirOriginAndYieldToOwnRules)
{
    // Runs with the two rules in either order. A later body rule must not let its inherited blue
    // displace the red that p declares itself.
    for (const char* css : {"body{color:blue} p{color:red}", "p{color:red} body{color:blue}"}) {
        // Drops the calls recorded in the previous round, so each round is judged by its own
        // call-outs.
        run("calls = {}");
        page("<html><body><div><span>s</span></div><p><b>t</b></p></body></html>", css);
        const HtmlNodePtr body = nodeOf("body");
        const StyleValue* spanColor = styleOf(nodeOf("span"), "styles", "color");
        ASSERT_NE(spanColor, nullptr) << css;
        EXPECT_EQ(spanColor->value, "blue");
        // The origin is the html id of the widget whose node declared the value, not that of the
        // direct parent: the span gets the id of the body although a div lies between them.
        EXPECT_EQ(spanColor->origin, body->getWidget()->getHtmlId());
        EXPECT_EQ(valueOf(nodeOf("p"), "color"), "red") << css;
        EXPECT_EQ(valueOf(nodeOf("b"), "color"), "red") << css;
        // The b inherits from p, the nearest ancestor with a color of its own, and so names p and
        // not the body as origin.
        EXPECT_EQ(styleOf(nodeOf("b"), "styles", "color")->origin, nodeOf("p")->getWidget()->getHtmlId());
        // The span learns where its color came from.
        const std::string expected = "__onHtmlProcessFinished {color=" + body->getWidget()->getHtmlId() + "}";
        const std::vector<std::string> finished = callsStartingWith("__onHtmlProcessFinished {color=");
        // Other nodes may report an inherited color too, so the exact call is searched for
        // anywhere in the list.
        EXPECT_NE(std::find(finished.begin(), finished.end(), expected), finished.end()) << css;
    }
}

TEST_F(HtmlStyleTest, RulesSkipNodesWithoutWidgets)
{
    // The li with *for stays in the node tree, where selectors still find it, but it has no widget
    // and the rule passes it over.
    page("<html><ul><li *for=\"i in x\">a</li><li>b</li></ul></html>", "li{color:red}");
    const HtmlNodePtr html = g_html.findDocument(m_id)->root->querySelector("html");
    const std::vector<HtmlNodePtr> items = html->querySelectorAll("li");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0]->hasWidget());
    EXPECT_TRUE(items[0]->styles.empty());
    EXPECT_EQ(valueOf(items[1], "color"), "red");
}

TEST_F(HtmlStyleTest, LegacyTableAttributesBecomeInlineStyle)
{
    page("<html><table width=300 align=center border=2 cellpadding=4 data-x=1><tr><td>c</td></tr></table>"
         "<table border=0 class=flat><tr><td>d</td></tr></table></html>");
    const HtmlNodePtr table = nodeOf("table");
    // A bare number gets a px unit, so width=300 becomes 300px, and align=center turns into two
    // auto margins. The cellpadding is absent here because it goes to the cells.
    const std::map<std::string, std::string> expected = {{"width", "300px"},       {"margin-left", "auto"},
                                                         {"margin-right", "auto"}, {"border-width", "2px"},
                                                         {"border-color", "#808080"}};
    EXPECT_EQ(table->inlineStyle, expected);
    const std::map<std::string, std::string> cell = {
        {"padding", "4px"}, {"border-width", "1px"}, {"border-color", "#808080"}};
    // The cell takes its padding from the table's cellpadding=4. Its border is 1px wide, not the
    // 2px of the table.
    EXPECT_EQ(nodeOf("td")->inlineStyle, cell);
    // With border=0 neither the table nor its cell gets a border entry, not even a color.
    EXPECT_TRUE(nodeOf(".flat")->inlineStyle.empty());
    EXPECT_TRUE(nodeOf(".flat td")->inlineStyle.empty());

    // Consumed attributes never reach the scripts; the others do.
    const std::vector<std::string> bound = callsStartingWith("__applyOrBindHtmlAttribute");
    for (const std::string& call : bound)
        for (const char* name : {" width ", " align ", " border ", " cellpadding "})
            EXPECT_EQ(call.find(std::string("__applyOrBindHtmlAttribute") + name), std::string::npos) << call;
    // Only the start of the call is compared, since the node's markup follows.
    EXPECT_EQ(bound.front().rfind("__applyOrBindHtmlAttribute data-x 1 false p <table", 0), 0u) << bound.front();
}

TEST_F(HtmlStyleTest, LegacyAttributesLoseToOwnStyleAndSheetRulesButNotToUniversalOnes)
{
    // Each element sets a legacy attribute against one rival: s against its own style, h against a
    // sheet rule, and the others against the "*" width, which yields.
    page("<html><div>"
         "<table><tr><td align=middle class=m>a</td>"
         "<td style=\"width: 10px\" width=50 class=s>b</td>"
         "<td height=20 class=h>c</td></tr></table>"
         "<img src=i.png width=64 height=auto align=MIDDLE>"
         "<p bgcolor=red align=Right>p</p>"
         "<td width=7 class=loose>x</td>"
         "</div></html>",
         ".h{height:5px} *{width:1px}");
    // The value middle is not turned into any style on a cell, whereas on the image below it
    // becomes a vertical alignment.
    EXPECT_TRUE(nodeOf(".m")->inlineStyle.empty());
    EXPECT_EQ(nodeOf(".s")->inlineStyle, (std::map<std::string, std::string>{{"width", "10px"}}));
    // The sheet's rule for the cell keeps its height; the "*" width yields.
    EXPECT_EQ(nodeOf(".h")->inlineStyle, (std::map<std::string, std::string>{}));
    EXPECT_EQ(valueOf(nodeOf(".h"), "height"), "5px");
    // The keyword is lowered from MIDDLE, and height=auto adds nothing because it is not a number.
    EXPECT_EQ(nodeOf("img")->inlineStyle,
              (std::map<std::string, std::string>{{"vertical-align", "middle"}, {"width", "64px"}}));
    // Only align becomes style here. The bgcolor is left out and goes to the scripts under its own
    // name, as checked further down.
    EXPECT_EQ(nodeOf("p")->inlineStyle, (std::map<std::string, std::string>{{"text-align", "right"}}));
    // A cell outside a table gets its own width only.
    EXPECT_EQ(nodeOf(".loose")->inlineStyle, (std::map<std::string, std::string>{{"width", "7px"}}));

    const std::vector<std::string> bound = callsStartingWith("__applyOrBindHtmlAttribute");
    const auto has = [&bound](const std::string& prefix) {
        return std::any_of(bound.begin(), bound.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("__applyOrBindHtmlAttribute image-source i.png"));
    // The width of an image takes both ways: it became 64px in the inline style and still reaches
    // the scripts, without a unit and under its translated name.
    EXPECT_TRUE(has("__applyOrBindHtmlAttribute image-width 64"));
    EXPECT_TRUE(has("__applyOrBindHtmlAttribute image-height auto"));
    EXPECT_TRUE(has("__applyOrBindHtmlAttribute bgcolor red"));
    // The align attribute is used up by the translation into style, so neither its plain nor its
    // image form may show up.
    EXPECT_FALSE(has("__applyOrBindHtmlAttribute align"));
    EXPECT_FALSE(has("__applyOrBindHtmlAttribute image-align"));
}

TEST(HtmlAttributeNames, Translation)
{
    struct Case
    {
        const char* tag;
        const char* styleName;
        const char* name;
        const char* expected;
    };
    // The leading star survives a rename, so *src becomes *image-source. A value turns into text
    // except on the input and select rows, and src is renamed for img but not for div.
    const Case cases[] = {
        {"span", "span", "*style", "*mergeStyle"}, {"span", "span", "*if", "*condition-if"},
        {"span", "span", "value", "text"},         {"span", "span", "*value", "*text"},
        {"input", "CheckBox", "value", "value"},   {"select", "ComboBox", "*value", "*value"},
        {"img", "img", "src", "image-source"},     {"img", "img", "*src", "*image-source"},
        {"img", "img", "border", "image-border"},  {"div", "div", "src", "src"},
        {"img", "img", "alt", "alt"},
    };
    for (const Case& c : cases) {
        // The name is rewritten in place, so each row needs a string of its own.
        std::string name = c.name;
        html::translateAttributeName(c.tag, c.styleName, name);
        EXPECT_EQ(name, c.expected) << c.tag << " " << c.name;
    }
}

TEST_F(HtmlStyleTest, FinishingAppliesOwnStyleClassesAndLayoutAndHandsTheRestToScripts)
{
    // The styles have to exist before the page loads, because finishing a widget looks its classes
    // up by name.
    g_ui.importStyleFromQXML(node("Panel < UIWidget\n  opacity: 0.5\n  text: panel\n"));
    g_ui.importStyleFromQXML(node("Dark < UIWidget\n  opacity: 0.25\n"));
    // Three sources compete for the opacity: the sheet says 0.75, Panel 0.5 and Dark 0.25, and the
    // last class wins. No style called Nope is imported here, and the classes before it still
    // apply.
    const UIWidgetPtr div = page("<html><div style=\"color: red\" class=\"Panel Dark Nope\" layout=\"type: verticalBox\""
                                 " *if=\"x\" value=v onclick=\"f()\" anchor=top id=main><span>s</span></div></html>",
                                 "div{opacity:0.75; color: blue}");
    ASSERT_TRUE(div);
    EXPECT_EQ(div->getId(), "main");
    // Classes merge after the element's own style, in order.
    EXPECT_FLOAT_EQ(div->getOpacity(), 0.25f);
    EXPECT_EQ(div->getText(), "panel");
    // The red of the style attribute beats the blue of the sheet's div rule, and the span below
    // inherits the winner.
    EXPECT_EQ(div->getColor(), Color::red);
    ASSERT_TRUE(div->getLayout());
    EXPECT_TRUE(div->getLayout()->isUIVerticalLayout());
    EXPECT_EQ(valueOf(nodeOf("span"), "color"), "red");
    EXPECT_EQ(styleOf(nodeOf("span"), "styles", "color")->origin, div->getHtmlId());

    std::vector<std::string> names;
    for (const std::string& call : callsStartingWith("__applyOrBindHtmlAttribute"))
        names.push_back(call.substr(27, call.find(' ', 27) - 27));
    // Only *if and value arrive, both under translated names. The style, class, layout, onclick,
    // anchor and id attributes are not handed over through this call.
    EXPECT_EQ(names, (std::vector<std::string>{"*condition-if", "text"}));
}

TEST_F(HtmlStyleTest, EachWidgetIsFinishedThenAnnouncedParentsFirst)
{
    page("<html><div title=a><p title=b>x</p></div></html>");
    std::vector<std::string> order;
    // Cuts each call at its second space, which leaves the call's name and its first argument.
    for (const std::string& call : calls())
        if (call.rfind("__applyOrBindHtmlAttribute", 0) == 0 || call.rfind("onCreateByHTML", 0) == 0)
            order.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
    // The div is finished and announced before any call for the p is made. The last entry ends in
    // a space because it belongs to the text node, whose tag is empty.
    EXPECT_EQ(order, (std::vector<std::string>{"__applyOrBindHtmlAttribute title", "onCreateByHTML div",
                                               "__applyOrBindHtmlAttribute title", "onCreateByHTML p",
                                               "onCreateByHTML "}));
}

TEST_F(HtmlStyleTest, RadioInputsWithOneNameShareAGroup)
{
    run(R"(
groups = {}
UIRadioGroup = { create = function()
  local group = { members = {} }
  function group.addWidget(self, widget) table.insert(self.members, widget) end
  table.insert(groups, group)
  return nil
end })");
    // A group the script cannot hand over is not stored, and nothing joins it.
    page("<html><div><input type=radio name=a></div></html>");
    EXPECT_TRUE(g_html.findDocument(m_id)->radioGroups.empty());

    run(R"(
groups = {}
UIRadioGroup = { create = function()
  local group = UIWidget.create()
  group.members = {}
  group.addWidget = function(self, widget) table.insert(self.members, widget:getHtmlId()) end
  table.insert(groups, group)
  return group
end })");
    // Two radios share a and one has b, which makes two groups with two members and one. The radio
    // without a name and the checkbox called a join neither.
    page("<html><div><input type=radio name=a><input type=radio name=a><input type=radio name=b>"
         "<input type=radio><input type=checkbox name=a></div></html>");
    EXPECT_EQ(eval<int>("#groups"), 2);
    EXPECT_EQ(eval<int>("#groups[1].members"), 2);
    EXPECT_EQ(eval<int>("#groups[2].members"), 1);
    EXPECT_EQ(g_html.findDocument(m_id)->radioGroups.size(), 2u);

    // Fragments join the document's groups, and the groups they start are kept.
    const UIWidgetPtr div = g_html.getRootWidget(m_id);
    // The first fragment raises group a from two members to three. The next starts c as the third
    // group and the last one joins it, giving two members there.
    ASSERT_TRUE(div->append("<input type=radio name=a>"));
    ASSERT_TRUE(div->append("<input type=radio name=c>"));
    ASSERT_TRUE(div->append("<input type=radio name=c>"));
    EXPECT_EQ(eval<int>("#groups"), 3);
    EXPECT_EQ(eval<int>("#groups[1].members"), 3);
    EXPECT_EQ(eval<int>("#groups[3].members"), 2);
    // The pointer is copied out first so that the group can still be asked after the document is
    // gone. Destroying the document must destroy its groups too.
    const UIWidgetPtr group = g_html.findDocument(m_id)->radioGroups.at("c");
    g_html.destroy(m_id);
    EXPECT_TRUE(group->isDestroyed());
}

TEST_F(HtmlStyleTest, ExpressionTextIsBoundAsAnAttribute)
{
    page("<html><div style=\"color: red\">Hi {{ name }}</div></html>");
    const HtmlNodePtr div = nodeOf("div");
    ASSERT_EQ(div->children.size(), 2u);
    // The text before the braces is child 0, so the expression is child 1 and has a widget of its
    // own, which inherits the red of the div.
    const UIWidgetPtr expression = div->children[1]->getWidget();
    ASSERT_TRUE(expression);
    EXPECT_EQ(expression->getText(), "name");
    EXPECT_EQ(expression->getColor(), Color::red);
    const std::vector<std::string> bound = callsStartingWith("__applyOrBindHtmlAttribute *text");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0], "__applyOrBindHtmlAttribute *text name false p {{name}}");
}

TEST_F(HtmlStyleTest, ExpressionsReachScriptsDecodedAndEscapedBracesStayText)
{
    page("<html><div>{{ a &amp;&amp; b &lt; c }}<b>&#123;&#123; os.exit() &#125;&#125;</b></div></html>");
    const std::vector<std::string> bound = callsStartingWith("__applyOrBindHtmlAttribute *text");
    // A count of one also proves that the escaped braces in the b produced no binding.
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].rfind("__applyOrBindHtmlAttribute *text a && b < c false p ", 0), 0u) << bound[0];
    EXPECT_EQ(nodeOf("b")->children.at(0)->text, "{{ os.exit() }}");
    EXPECT_FALSE(nodeOf("b")->children.at(0)->isExpression);
}

TEST_F(HtmlStyleTest, DuplicateIdsAreReassignedWithAWarning)
{
    // Set up before the load, so that the warning logged during it is seen.
    testsupport::LogMarker log;
    const UIWidgetPtr div = page("<html><div><p id=x>a</p><p id=x>b</p><p id=y>c</p></div></html>");
    ASSERT_TRUE(div);
    const UIWidgetList& children = div->getChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->getId(), "x");
    // The first p keeps x. The second falls back to its generated html id, which is unique, and
    // the warning has to name that same id.
    const std::string second = children[1]->getHtmlId();
    EXPECT_EQ(second.rfind("html_", 0), 0u);
    EXPECT_EQ(children[1]->getId(), second);
    EXPECT_EQ(children[2]->getId(), "y");
    EXPECT_TRUE(log.contains("[p] Duplicate id 'x' detected. Widget id reassigned to '" + second + "'.",
                             Fw::LogWarning));
    // The id y occurs once and must not add a warning.
    EXPECT_EQ(log.count("Duplicate id", Fw::LogWarning), 1);
    // Ids count up across the run.
    const auto number = [](const std::string& id) { return std::stoll(id.substr(5)); };
    EXPECT_LT(number(children[0]->getHtmlId()), number(children[2]->getHtmlId()));
}

TEST_F(HtmlStyleTest, ACallOutMayDestroyTheWidgetBeingFinished)
{
    // The hook destroys the widget in the middle of its own attributes, while its child p is still
    // waiting to be finished. Processing has to skip what is gone and carry on with the span.
    run(R"(hooks = { __applyOrBindHtmlAttribute = function(self, name) if name == 'title' then self:destroy() end end })");
    // The host is made here and kept, because the test counts its children after the load.
    const UIWidgetPtr host = make("host2");
    write("modules/p/d.html", "<html><div title=t class=k><p>x</p></div><span>y</span></html>");
    load("p", "d.html", host);
    ASSERT_EQ(host->getChildren().size(), 1u);
    EXPECT_EQ(host->getChildren().front()->getHtmlNode()->tag, "span");
}

} // namespace
