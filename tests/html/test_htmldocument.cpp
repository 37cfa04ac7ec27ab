// g_html: loading module pages into widgets, the records and their ids, sheets
// from "style" and "link", the call-outs of a build, and destroying documents.
#include <gtest/gtest.h>

#include "core/stdext/exception.h"
#include "html/htmlmanager.h"
#include "html/htmlwidgetbuild.h"
#include "htmldocumenttest.h"

namespace {

TEST_F(HtmlDocumentTest, LoadBuildsOneWidgetPerElementAndTextUnderTheRootAndAnnouncesThemInOrder)
{
    // The style, the html element and the comment get no widget of their own, which leaves three:
    // the div, its text and the hr.
    write("modules/shop/main.html", "<style>.a{color:red}</style><html><div class=a>x<hr></div><!--c--></html>");
    const UIWidgetPtr root = g_ui.getRootWidget();
    // The root widget may already hold children, so the test compares with the count before the
    // load.
    const size_t before = root->getChildren().size();

    const uint32_t id = load("shop", "main.html");
    ASSERT_NE(id, 0u);
    ASSERT_EQ(root->getChildren().size(), before + 1);
    const UIWidgetPtr div = root->getChildren().back();
    EXPECT_EQ(g_html.getRootWidget(id), div);
    // Node and widget must lead to each other: scripts and layout start from either side.
    ASSERT_TRUE(div->getHtmlNode());
    EXPECT_EQ(div->getHtmlNode()->tag, "div");
    EXPECT_EQ(div->getHtmlNode()->getWidget(), div);
    EXPECT_EQ(div->getHtmlDocumentId(), id);
    ASSERT_EQ(div->getChildren().size(), 2u);
    const UIWidgetPtr text = div->getChildren().front();
    EXPECT_TRUE(text->isPhantom());
    EXPECT_FALSE(text->isFocusable());
    EXPECT_EQ(text->getTextAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(g_html.findDocument(id)->styleSheets.size(), 1u);
    EXPECT_EQ(g_html.findDocument(id)->moduleName, "shop");

    // Each line holds the tag, the attributes, the module and the markup written out again from
    // the node, hence the added quotes and "<hr />". A text has an empty tag, which shows as two
    // blanks. The parent comes before its children.
    EXPECT_EQ(calls(), (std::vector<std::string>{"onCreateByHTML div {class=a} shop <div class=\"a\">x<hr /></div>",
                                                 "onCreateByHTML  {} shop x", "onCreateByHTML hr {} shop <hr />"}));
}

TEST_F(HtmlDocumentTest, IdsCountFromOneUpAndAnEmptyFileUsesNone)
{
    write("modules/m/a.html", "<html><p>a</p></html>");
    write("modules/m/empty.html", "");
    const uint32_t first = load("m", "a.html");
    // An empty file answers 0 and takes no number: had it used one, the next load would answer
    // first + 2.
    EXPECT_EQ(load("m", "empty.html"), 0u);
    EXPECT_EQ(load("m", "a.html"), first + 1);
    const size_t documents = g_html.documentCount();
    g_html.destroy(first);
    // Destroying an id twice is harmless: the count below falls by one, not two.
    g_html.destroy(first);
    EXPECT_EQ(g_html.documentCount(), documents - 1);
    EXPECT_EQ(g_html.findDocument(first), nullptr);
    EXPECT_EQ(g_html.getRootWidget(first), nullptr);
}

TEST_F(HtmlDocumentTest, DestroyTakesAwayEveryWidgetOfTheDocument)
{
    write("modules/m/a.html", "<html><p>a</p><p>b</p></html>");
    const UIWidgetPtr parent = make("parent");
    const uint32_t id = load("m", "a.html", parent);
    ASSERT_EQ(parent->getChildren().size(), 2u);
    // Held here so that the widget outlives its document and can still be asked whether it was
    // destroyed.
    const UIWidgetPtr first = parent->getChildren().front();
    g_html.destroy(id);
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_TRUE(first->isDestroyed());
}

// A node only points at its widget: page widgets are owned by their parents' child
// lists and the top ones by their document. One taken off the page and dropped is
// freed at once with its node; the others go with the document.
TEST_F(HtmlDocumentTest, PageWidgetsAreFreedWhenDroppedOrWithTheirDocument)
{
    write("modules/m/a.html", "<html><div><ul><li>a</li><li>b</li></ul><p>c</p></div><span>d</span></html>");
    // Weak pointers watch the widgets without keeping them alive; a strong one left over from the
    // block below would make the checks after it fail.
    std::vector<std::weak_ptr<UIWidget>> page;
    std::weak_ptr<UIWidget> weakList, weakItem, weakTop;
    std::weak_ptr<HtmlNode> weakListNode;
    uint32_t id = 0;
    {
        // The host is dropped at the end of this block: the document keeps its widgets.
        const auto host = std::make_shared<UIWidget>();
        // The id is declared outside the block because the document is destroyed after the block
        // has let go of its widgets.
        id = load("m", "a.html", host);
        const UIWidgetPtr top = host->getChildren().front();
        ASSERT_TRUE(g_html.createWidgetFromHTML("<b>e</b>", top, id));
        std::vector<UIWidgetPtr> stack(host->getChildren().begin(), host->getChildren().end());
        // Walks the tree with a stack of its own, noting each widget once; the order does not
        // matter, as the list is only used to check that all are freed.
        while (!stack.empty()) {
            const UIWidgetPtr widget = stack.back();
            stack.pop_back();
            page.push_back(widget);
            stack.insert(stack.end(), widget->getChildren().begin(), widget->getChildren().end());
        }
        // Ten from the page (div, ul, two li with a text each, p and its text, span and its text)
        // and two from the fragment, b and its text.
        ASSERT_EQ(page.size(), 12u);
        weakTop = top;
        const UIWidgetPtr list = top->getChildren().front();
        ASSERT_EQ(list->getHtmlNode()->tag, "ul");
        weakList = list;
        weakItem = list->getChildren().front();
        weakListNode = list->getHtmlNode();
        // Takes the list off the page without destroying it, so that from here only the local
        // pointer, deferred work and script objects can hold it.
        top->removeChild(list);
    }
    // Deferred passes hold their widgets until they run, call-outs' script objects
    // until they are collected.
    pump();
    // Lua reclaims an object with a finaliser in the cycle after the one that ran it, hence two
    // collections.
    run("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(weakList.expired());
    EXPECT_TRUE(weakItem.expired());
    EXPECT_TRUE(weakListNode.expired());
    // The host is gone by now, so what still holds the top widget is the document.
    ASSERT_FALSE(weakTop.expired());
    EXPECT_EQ(weakTop.lock()->querySelector("li"), nullptr);

    g_html.destroy(id);
    pump();
    run("collectgarbage(); collectgarbage()");
    for (size_t i = 0; i < page.size(); ++i)
        EXPECT_TRUE(page[i].expired()) << "widget " << i;
}

TEST_F(HtmlDocumentTest, StyleNamesFollowTheTagTable)
{
    // A null type leaves the attribute out altogether, which is not the same as an empty one.
    const auto input = [](const char* type) {
        auto n = std::make_shared<HtmlNode>();
        n->tag = "input";
        if (type)
            n->attributes["type"] = type;
        return n;
    };
    const HtmlNode plain;
    EXPECT_EQ(html::styleNameForTag("hr", plain), "HorizontalSeparator");
    EXPECT_EQ(html::styleNameForTag("input", *input("checkbox")), "QtCheckBox");
    EXPECT_EQ(html::styleNameForTag("input", *input("radio")), "QtCheckBox");
    // The type is compared with its case: "Checkbox" is not "checkbox" and falls back to the text
    // field, as a missing type does.
    EXPECT_EQ(html::styleNameForTag("input", *input("Checkbox")), "TextEdit");
    EXPECT_EQ(html::styleNameForTag("input", *input(nullptr)), "TextEdit");
    EXPECT_EQ(html::styleNameForTag("select", plain), "QtComboBox");
    EXPECT_EQ(html::styleNameForTag("textarea", plain), "MultilineTextEdit");
    EXPECT_EQ(html::styleNameForTag("table", plain), "UIHTML");
    // A tag outside the table is its own style name, and so is the empty tag of a text.
    EXPECT_EQ(html::styleNameForTag("span", plain), "span");
    EXPECT_EQ(html::styleNameForTag("", plain), "");
}

TEST_F(HtmlDocumentTest, LinkedSheetsAreReadFromTheModuleFolderOnlyAtTheTop)
{
    write("modules/m/a.css", ".x{color:blue}");
    // The second link names a file that does not exist and lies inside the html element. Reading
    // it would make the load throw, so a load that succeeds shows it was passed over.
    write("modules/m/page.html", "<link href=a.css><style>p{}</style><html><p>x</p><link href=missing.css></html>");
    const uint32_t id = load("m", "page.html");
    const HtmlDocument* doc = g_html.findDocument(id);
    ASSERT_NE(doc, nullptr);
    // Sheets keep the order of the page: the linked one first, then the style element.
    ASSERT_EQ(doc->styleSheets.size(), 2u);
    ASSERT_EQ(doc->styleSheets[0].rules.size(), 1u);
    EXPECT_EQ(doc->styleSheets[0].rules[0].declarations[0].value, "blue");
}

TEST_F(HtmlDocumentTest, AFailedLoadTakesBackItsWidgetsAndItsRecord)
{
    write("modules/m/a.css", "");
    // The link after the page content fails once widgets exist.
    write("modules/m/bad.html", "<html><p>x</p></html><link href=missing.css>");
    const UIWidgetPtr parent = make("parent");
    // Counted before the load, since a record is made while the page is built and must be gone
    // again after the throw.
    const size_t documents = g_html.documentCount();
    EXPECT_THROW(g_html.load("m", "bad.html", parent), stdext::exception);
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(g_html.documentCount(), documents);
}

TEST_F(HtmlDocumentTest, PathsStayInsideTheModuleFolder)
{
    write("modules/m/ok.html", "<html><p>x</p></html>");
    // This file and x.css exist outside the module folder, so refusing them is a matter of the
    // path and not of a missing file.
    write("modules/secret.html", "<html><p>x</p></html>");
    write("modules/m/up.html", "<link href=../x.css><html><p>x</p></html>");
    write("modules/x.css", "");
    const UIWidgetPtr parent = make("parent");
    // Both parts of the path are tested: the file may not climb out, be absolute or be empty, and
    // the module may not be empty or hold "..". The last page has a good path itself, but its link
    // leads out of the folder.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"m", "../secret.html"}, {"..", "secret.html"}, {"m", "/ok.html"}, {"m", "sub//ok.html"},
        {"", "ok.html"},        {"m/..", "ok.html"},   {"m", ""},         {"m", "up.html"}};
    for (const auto& [module, file] : refused)
        EXPECT_THROW(g_html.load(module, file, parent), stdext::exception) << module << " / " << file;
    EXPECT_TRUE(parent->getChildren().empty());
    // The same parent and module take a plain path, so the refusals above came from the paths.
    EXPECT_NE(load("m", "ok.html", parent), 0u);
}

TEST_F(HtmlDocumentTest, TheLastTopScriptGoesToTheResultWidget)
{
    write("modules/m/s.html", "<script>one()</script><script>two()</script><html><p>x</p><!--tail--></html>");
    write("modules/m/n.html", "<html><p>x</p></html>");
    load("m", "s.html");
    const std::vector<std::string> got = calls();
    ASSERT_FALSE(got.empty());
    // The first call recorded belongs to the second script and comes ahead of the widget
    // announcements.
    EXPECT_EQ(got.front(), "__scriptHtml m two() <script>two()</script>");
    // Empties the record, so that the loop below sees the calls of the second page alone.
    run("calls = {}");
    load("m", "n.html");
    // With a start of 0, rfind looks at the beginning of the string only, so this is a prefix
    // test.
    for (const std::string& call : calls())
        EXPECT_EQ(call.rfind("__scriptHtml", 0), std::string::npos) << call;
}

TEST_F(HtmlDocumentTest, TemplatesAndOptionsGoToTheParentsScripts)
{
    write("modules/m/t.html",
          "<html><ul><li *for=\"i in items\" class=k>a</li></ul>"
          "<select><option value=1>One</option>loose</select></html>");
    load("m", "t.html");
    const std::vector<std::string> got = calls();
    const auto has = [&got](const std::string& call) { return std::find(got.begin(), got.end(), call) != got.end(); };
    // The template reaches the script without its *for attribute.
    EXPECT_TRUE(has("__childFor m i in items <li class=\"k\">a</li> 0 ")) << ::testing::PrintToString(got);
    EXPECT_TRUE(has("addOptionFromHtml One 1"));
    // Loose text inside a select becomes an option too, with an empty value, which leaves the
    // trailing blank.
    EXPECT_TRUE(has("addOptionFromHtml loose "));
}

TEST_F(HtmlDocumentTest, CallOutsMayDestroyOrLoadDocumentsDuringTheBuild)
{
    write("modules/m/a.html", "<html><div><p>x</p></div><p>y</p></html>");
    write("modules/m/b.html", "<html><p>z</p></html>");
    const UIWidgetPtr parent = make("parent");
    // Loaded to learn the numbering: the hook must name the outer document while its load has not
    // yet returned, and ids go up by one, so the outer one will be probe + 1.
    const uint32_t probe = load("m", "b.html", make("probe"));
    // The first announcement loads a second document, then destroys the document
    // being built; the rest of the build skips the destroyed widgets.
    run("outerId = " + std::to_string(probe + 1) + R"(
hooks = { onCreateByHTML = function(self, tag)
  if tag == 'div' and not done then
    done = true
    innerId = g_html.load('m', 'b.html', nil)
    g_html.destroy(outerId)
  end
end }
)");
    // The load still answers the id, though the record is already gone when it returns.
    const uint32_t outer = load("m", "a.html", parent);
    EXPECT_EQ(outer, probe + 1);
    const uint32_t inner = eval<uint32_t>("innerId");
    // Loaded by the script and not through the load helper, so its id is added here by hand.
    m_loaded.push_back(inner);
    // The outer document took its number before its first call-out, so a load made inside that
    // call-out gets the next one.
    EXPECT_EQ(inner, probe + 2);
    EXPECT_EQ(g_html.findDocument(outer), nullptr);
    EXPECT_TRUE(parent->getChildren().empty());
    int announced = 0;
    // Counts the p elements and, by the two blanks of an empty tag, the texts.
    for (const std::string& call : calls())
        announced += call.rfind("onCreateByHTML p", 0) == 0 || call.rfind("onCreateByHTML  ", 0) == 0 ? 1 : 0;
    // Only the probe's and the inner document's "p" and text were announced.
    EXPECT_EQ(announced, 4);
}

TEST_F(HtmlDocumentTest, FragmentsJoinTheDocumentWhereTheyAreInserted)
{
    write("modules/m/f.html", "<style>.s{}</style><html><div><p>a</p><p>b</p><p>c</p></div></html>");
    const uint32_t id = load("m", "f.html", make("host"));
    const UIWidgetPtr div = g_html.getRootWidget(id);
    ASSERT_TRUE(div);
    const HtmlNodePtr divNode = div->getHtmlNode();

    // The blanks around the span make no text widgets, so the span itself is what is answered and
    // what ends up last.
    const UIWidgetPtr appended = g_html.createWidgetFromHTML("  \t<span>x</span>\n ", div, id);
    ASSERT_TRUE(appended);
    EXPECT_EQ(div->getChildren().back(), appended);
    EXPECT_EQ(divNode->children.back(), appended->getHtmlNode());
    EXPECT_EQ(appended->getHtmlDocumentId(), id);

    // The index counts from 1: with 2 the new widget lands at position [1], ahead of the second
    // child. Setting it back to -1 makes later fragments append again.
    div->setHtmlInsertIndex(2);
    const UIWidgetPtr inserted = g_html.createWidgetFromHTML("<html><em>y</em></html>", div, id);
    div->setHtmlInsertIndex(-1);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(div->getChildren()[1], inserted);
    // The node tree must get the new child at the same place as the widget tree; selectors and
    // layout would otherwise see another order than the screen.
    EXPECT_EQ(divNode->children[1], inserted->getHtmlNode());
    EXPECT_EQ(inserted->getHtmlNode()->tag, "em");

    // A fragment's own sheet stays with the fragment.
    ASSERT_TRUE(g_html.createWidgetFromHTML("<style>.t{}</style><b>z</b>", div, id));
    EXPECT_EQ(g_html.findDocument(id)->styleSheets.size(), 1u);

    // Destroying the document takes the fragments with it.
    g_html.destroy(id);
    EXPECT_TRUE(appended->isDestroyed());
    EXPECT_TRUE(inserted->isDestroyed());
}

TEST_F(HtmlDocumentTest, FragmentsWithoutADocumentOrAnHtmlParentMakeNothing)
{
    write("modules/m/f.html", "<html><div>a</div></html>");
    const UIWidgetPtr plain = make("plain");
    const uint32_t id = load("m", "f.html", plain);
    const UIWidgetPtr div = g_html.getRootWidget(id);
    // One reason a line: a parent that is not part of a page, no parent, nothing but blanks, and
    // an id no document has.
    EXPECT_EQ(g_html.createWidgetFromHTML("<p>x</p>", plain, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p>x</p>", nullptr, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("   ", div, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p>x</p>", div, id + 1000), nullptr);
    EXPECT_EQ(plain->getChildren().size(), 1u);
    EXPECT_EQ(div->getChildren().size(), 1u);
    g_html.destroy(id);
    // The pointer keeps the div in memory after the destroy, but its document is gone, so the
    // fragment has nothing to join.
    EXPECT_EQ(g_html.createWidgetFromHTML("<p>x</p>", div, id), nullptr);
}

TEST_F(HtmlDocumentTest, AFailedFragmentTakesBackItsWidgets)
{
    write("modules/m/f.html", "<html><div>a</div></html>");
    const uint32_t id = load("m", "f.html", make("host"));
    const UIWidgetPtr div = g_html.getRootWidget(id);
    // The nodes are counted as well as the widgets, since a failed fragment has to be taken out of
    // both trees.
    const size_t nodes = div->getHtmlNode()->children.size();
    // A style whose widget class cannot be made fails the build after "p" was made.
    g_ui.importStyleFromQXML(node("Broken < UIWidget\n  __class: UINoSuchClass\n"));
    EXPECT_THROW(g_html.createWidgetFromHTML("<p>x</p><broken></broken>", div, id), std::exception);
    EXPECT_EQ(div->getChildren().size(), 1u);
    EXPECT_EQ(div->getHtmlNode()->children.size(), nodes);
}

TEST_F(HtmlDocumentTest, FragmentTopNodesInheritWhatTheirParentInherits)
{
    write("modules/m/f.html", "<html><div>a</div></html>");
    const uint32_t id = load("m", "f.html", make("host"));
    const UIWidgetPtr div = g_html.getRootWidget(id);
    // Written straight into the node, so the value can reach the fragment only through its parent
    // and not through a sheet.
    div->getHtmlNode()->inheritedStyles["styles"]["color"] = "red";
    const UIWidgetPtr span = g_html.createWidgetFromHTML("<span>x</span>", div, id);
    ASSERT_TRUE(span);
    const HtmlNodePtr node = span->getHtmlNode();
    // Counted before it is read: the operator[] below would itself create a missing entry.
    ASSERT_EQ(node->styles["styles"].count("color"), 1u);
    EXPECT_EQ(node->styles["styles"]["color"].value, "red");
    EXPECT_EQ(node->inheritedStyles["styles"]["color"], "red");
    // The value goes on down to the text inside the fragment, not just to its top node.
    EXPECT_EQ(node->children.front()->styles["styles"]["color"].value, "red");
}

TEST_F(HtmlDocumentTest, AddGlobalStyleAppendsOrFailsWithoutChange)
{
    write("modules/g.css", "a{color:red}");
    const size_t before = g_html.getGlobalStyleSheets().size();
    g_html.addGlobalStyle("/modules/g.css");
    EXPECT_EQ(g_html.getGlobalStyleSheets().size(), before + 1);
    // The missing file throws before anything is appended, so the list keeps the length it had.
    EXPECT_THROW(g_html.addGlobalStyle("/modules/none.css"), stdext::exception);
    EXPECT_EQ(g_html.getGlobalStyleSheets().size(), before + 1);
}

TEST_F(HtmlDocumentTest, ScriptsReachTheRegistry)
{
    write("modules/m/a.html", "<html><p>x</p></html>");
    run("id = g_html.load('m', 'a.html', nil)");
    const uint32_t id = eval<uint32_t>("id");
    m_loaded.push_back(id);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(eval<bool>("g_html.getRootWidget(id) ~= nil"));
    // A refused path reaches a script as an error that pcall can catch.
    EXPECT_TRUE(eval<bool>("not pcall(g_html.load, 'm', '../x.html', nil)"));
    run("g_html.destroy(id) g_html.destroy(id)");
    // A missing root widget reaches the script as nil, which is how a script can tell that a
    // document is gone.
    EXPECT_TRUE(eval<bool>("g_html.getRootWidget(id) == nil"));
}

} // namespace
