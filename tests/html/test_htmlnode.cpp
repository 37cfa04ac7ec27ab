/*
 * Exercises the HTML node tree from end to end: reading attributes and styles, printing, indexed
 * lookups, editing, style inheritance, and behaviour on very deep or very wide documents. Trees
 * come either from the parser, which yields a top node with its indexes filled, or from two small
 * helpers that build loose nodes by hand. Most tests then edit the tree and check that children,
 * parent and sibling links, the id, class and tag indexes and selector results still agree. Parent
 * links, sibling links and index entries are weak pointers, so a test holds shared pointers to the
 * nodes it wants to inspect after an edit.
 */
#include <string>

#include <gtest/gtest.h>

#include "html/cssinheritance.h"
#include "html/htmlparser.h"
#include "htmltesttools.h"

namespace {

// Builds a loose node that belongs to no tree and no index. An empty id leaves the attribute
// absent instead of storing an empty one, which would show up in printed output as a bare name.
HtmlNodePtr element(const std::string& tag, const std::string& id = {})
{
    auto node = std::make_shared<HtmlNode>();
    node->tag = tag;
    if (!id.empty())
        node->attributes["id"] = id;
    return node;
}

HtmlNodePtr textNode(const std::string& text)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = HtmlNodeType::Text;
    node->text = text;
    return node;
}

// Parent and sibling links of every child of node agree with its child list.
void expectLinks(const HtmlNodePtr& node)
{
    for (size_t i = 0; i < node->children.size(); ++i) {
        const HtmlNodePtr& child = node->children[i];
        EXPECT_EQ(child->parent.lock(), node);
        // The first child has no predecessor, so the test on i also keeps i - 1 from wrapping
        // around. An unset weak link locks to null and thus compares equal to nullptr.
        EXPECT_EQ(child->previousSibling.lock(), i ? node->children[i - 1] : nullptr) << i;
        EXPECT_EQ(child->nextSibling.lock(), i + 1 < node->children.size() ? node->children[i + 1] : nullptr) << i;
    }
}

// Counts how often a live node occurs in an index list, so that duplicates left by a move become
// visible. Expired entries lock to null and never match, provided that node itself is not null.
size_t indexCount(const std::vector<HtmlNodeWeakPtr>& list, const HtmlNodePtr& node)
{
    size_t count = 0;
    for (const auto& weak : list)
        count += weak.lock() == node;
    return count;
}

TEST(HtmlNode, AttributesByCaseInsensitiveName)
{
    // The temporary top node is released at the end of this statement, so the attribute calls
    // below work on a node that has no tree around it.
    const HtmlNodePtr node = HtmlParser::parse("<a id=x data-v=''>")->children[0];
    EXPECT_EQ(node->getAttribute("ID"), "x");
    EXPECT_TRUE(node->hasAttribute("Data-V"));
    // An empty result does not tell an empty attribute from a missing one; hasAttribute is what
    // separates the two.
    EXPECT_EQ(node->getAttribute("data-v"), "");
    EXPECT_FALSE(node->hasAttribute("missing"));
    EXPECT_TRUE(node->removeAttribute("DATA-v"));
    EXPECT_FALSE(node->removeAttribute("data-v"));
}

TEST(HtmlNode, GetStylePrefersInlineThenAnyStateMap)
{
    HtmlNode node;
    // The outer key is the state and the inner key the property. The initializer gives value,
    // origin, the important flag and the flag for a value that came from a "*" rule.
    node.styles["styles"]["color"] = {"blue", "", false, false};
    node.styles["$hover"]["width"] = {"5px", "", false, false};
    node.inlineStyle["color"] = "red";
    EXPECT_EQ(node.getStyle("color"), "red");
    EXPECT_EQ(node.getStyle("width"), "5px");
    // Unlike attribute names, property names are matched with their exact case.
    EXPECT_EQ(node.getStyle("Color"), "");
    // The unconditional value before a state's.
    node.styles["$hover"]["height"] = {"1px", "", false, false};
    node.styles["styles"]["height"] = {"2px", "", false, false};
    EXPECT_EQ(node.getStyle("height"), "2px");
}

TEST(HtmlNode, TextContentAndOuterHtml)
{
    const HtmlNodePtr root = HtmlParser::parse("<p>Hi <b>you</b></p><br><!-- c --><!x>{{ e }}<title>T</title>");
    EXPECT_EQ(root->outerHTML(), "<p>Hi <b>you</b></p><br /><!-- c --><!x>{{e}}<title>T</title>");
    // The comment and the <!x> node add nothing to the text, while the expression adds its trimmed
    // content: "Hi you", then "e", then "T".
    EXPECT_EQ(root->textContent(), "Hi youeT");
    EXPECT_EQ(root->children[3]->textContent(), "");
    EXPECT_EQ(root->children[4]->textContent(), "e");

    // own text after the children; bare names for empty values; nothing escaped
    const HtmlNodePtr el = element("x");
    el->text = "own";
    el->appendChild(element("y"));
    el->appendChild(textNode("a<b"));
    EXPECT_EQ(el->outerHTML(), "<x><y />a<bown</x>");
    // The order differs from outerHTML: here the node's own text comes before that of its
    // children, giving "own" and then "a<b".
    EXPECT_EQ(el->textContent(), "owna<b");

    const HtmlNodePtr input = element("input");
    input->attributes["disabled"] = "";
    EXPECT_EQ(input->outerHTML(), "<input disabled />");
    input->attributes["value"] = "q\"";
    const std::string printed = input->outerHTML();
    // Either attribute order is accepted, so the test does not depend on how the attribute
    // container iterates.
    EXPECT_TRUE(printed == "<input disabled value=\"q\"\" />" || printed == "<input value=\"q\"\" disabled />") << printed;

    // an element named root anywhere prints only its children
    const HtmlNodePtr inner = element("root");
    inner->appendChild(element("i"));
    const HtmlNodePtr outer = element("div");
    outer->appendChild(inner);
    EXPECT_EQ(outer->outerHTML(), "<div><i /></div>");
}

TEST(HtmlNode, LookupsThroughTheTopmostNode)
{
    const HtmlNodePtr root =
        HtmlParser::parse("<div id=a class=note></div><DIV id=a><table><tr><td><table><tr><td id=c>");
    const HtmlNodePtr second = root->children[1];
    // The search starts at the second div yet covers the whole tree, because the lookup goes
    // through the indexes of the topmost node. Both divs have the id "a", and the one indexed
    // later is returned.
    EXPECT_EQ(HtmlNode::getElementById(*second, "a"), second); // indexed last
    EXPECT_EQ(HtmlNode::getElementsByTagName(*root, "DIV").size(), 2u);
    // Class names are compared with their case, whereas the tag lookup above finds both divs from
    // "DIV".
    EXPECT_TRUE(HtmlNode::getElementsByClassName(*root, "Note").empty());
    EXPECT_TRUE(HtmlNode::getElementsByTagName(*root, "nope").empty());

    const HtmlNodePtr cell = HtmlNode::getElementById(*root, "c");
    ASSERT_TRUE(cell);
    const std::vector<HtmlNodePtr> tables = HtmlNode::getElementsByTagName(*root, "table");
    ASSERT_EQ(tables.size(), 2u);
    // The unclosed markup nests one table in a cell of the other, and tables lists the outer one
    // first. The nearest enclosing table wins, and a table is not its own ancestor, so the inner
    // one leads to the outer and the outer to null.
    EXPECT_EQ(HtmlNode::findTableAncestor(*cell), tables[1].get());
    EXPECT_EQ(HtmlNode::findTableAncestor(*tables[1]), tables[0].get());
    EXPECT_EQ(HtmlNode::findTableAncestor(*tables[0]), nullptr);
    EXPECT_EQ(HtmlNode::getText(*HtmlParser::parse("<style>s</style>")->children[0]), "s");

    // a removed and released element leaves an expired entry that lookups skip
    root->removeChild(root->children[0]);
    EXPECT_TRUE(HtmlNode::getElementsByClassName(*root, "note").empty());
    EXPECT_EQ(HtmlNode::getElementById(*root, "a"), second);
}

TEST(HtmlNode, ExpiredEntriesAreSkipped)
{
    const HtmlNodePtr root = HtmlParser::parse("<p id=x class=k>");
    root->children.clear(); // released without the edit operations: entries stay, expired
    EXPECT_FALSE(root->idIndex.empty());
    EXPECT_EQ(HtmlNode::getElementById(*root, "x"), nullptr);
    EXPECT_TRUE(HtmlNode::getElementsByClassName(*root, "k").empty());
    EXPECT_TRUE(root->querySelectorAll("#x, .k, p").empty());
}

// A heading tag is exactly two characters, a lowercase h and a digit from 1 to 6, so "h10" fails
// on length and "H1" on case.
TEST(HtmlNode, HeadingTags)
{
    for (const char* tag : {"h1", "h6"})
        EXPECT_TRUE(isHeadingTag(tag)) << tag;
    for (const char* tag : {"h0", "h7", "h", "h10", "H1", ""})
        EXPECT_FALSE(isHeadingTag(tag)) << tag;
}

TEST(HtmlNodeEdit, InsertLinksNeighbours)
{
    const HtmlNodePtr parent = element("p");
    const HtmlNodePtr a = element("a"), b = element("b"), c = element("c"), d = element("d");
    parent->insertChild(a, 0);
    EXPECT_TRUE(a->previousSibling.expired() && a->nextSibling.expired());
    parent->insertChild(b, 1);
    parent->insertChild(c, 0); // before [a, b]
    parent->insertChild(d, 2); // between a and b
    // Traced step by step: [a], [a b], [c a b], and then d at index 2 gives [c a d b].
    EXPECT_EQ(htmltest::names(parent->children), "c a d b");
    expectLinks(parent);

    parent->removeChild(d); // the middle: a and b linked again
    EXPECT_EQ(htmltest::names(parent->children), "c a b");
    expectLinks(parent);
    // The parent, a and b are all still alive, so expired links on d prove that removal cleared
    // them and not that their targets died.
    EXPECT_TRUE(d->parent.expired() && d->previousSibling.expired() && d->nextSibling.expired());

    // moving within the parent clamps the index
    parent->insertChild(c, 5);
    // The node is taken out before the index is applied: without c the list is [a b], so index 5
    // is cut to 2 and c lands at the end.
    EXPECT_EQ(htmltest::names(parent->children), "a b c");
    expectLinks(parent);
    parent->insertChildAt(d, 99);
    EXPECT_EQ(htmltest::names(parent->children), "a b c d");

    // removing what is not a child changes nothing
    parent->removeChild(element("z"));
    parent->removeChild(nullptr);
    parent->insertChild(nullptr, 0);
    // Null and foreign nodes are ignored, so the four children from before remain.
    EXPECT_EQ(parent->children.size(), 4u);

    parent->insertChild(textNode("t"), 1);
    parent->removeChildren();
    EXPECT_TRUE(parent->children.empty());
    EXPECT_TRUE(a->parent.expired() && b->previousSibling.expired() && b->nextSibling.expired());
}

// Moves nodes inside one tree, between two trees and out of a tree, checking after each stage that
// the indexes hold every attached node once and no detached one.
TEST(HtmlNodeEdit, IndexesFollowMovesWithoutDuplicates)
{
    const HtmlNodePtr root = HtmlParser::parse("<div id=d class='k'><p class=k id=p></p></div><span></span>");
    const HtmlNodePtr div = root->children[0];
    const HtmlNodePtr p = div->children[0];
    const HtmlNodePtr span = root->children[1];

    // a move within one parent and a move to another parent keep one entry each
    root->insertChild(div, 2);
    span->insertChild(p, 0);
    root->insertChild(span, 0);
    // The call to at throws if the key has vanished, so a lost entry fails the test just as a
    // doubled one does.
    EXPECT_EQ(indexCount(root->classIndex.at("k"), p), 1u);
    EXPECT_EQ(indexCount(root->classIndex.at("k"), div), 1u);
    EXPECT_EQ(indexCount(root->tagIndex.at("p"), p), 1u);
    EXPECT_EQ(HtmlNode::getElementsByClassName(*root, "k").size(), 2u);

    // a move from another tree leaves nothing in the old root's indexes
    const HtmlNodePtr other = HtmlParser::parse("<i id=p2 class=k></i>");
    const HtmlNodePtr i = other->children[0];
    div->appendChild(i);
    EXPECT_EQ(HtmlNode::getElementById(*other, "p2"), nullptr);
    EXPECT_TRUE(HtmlNode::getElementsByClassName(*other, "k").empty());
    EXPECT_EQ(HtmlNode::getElementById(*root, "p2"), i);

    // a detached subtree is no longer found from the old root
    div->remove();
    EXPECT_EQ(HtmlNode::getElementById(*root, "d"), nullptr);
    EXPECT_EQ(HtmlNode::getElementById(*root, "p2"), nullptr);
    // The i element left together with div. The p had been moved under span earlier, so it is the
    // one holder of class k still in the tree.
    EXPECT_EQ(HtmlNode::getElementsByClassName(*root, "k").size(), 1u);
    EXPECT_EQ(div->getRoot(), div);
    EXPECT_EQ(span->getRoot(), root);
}

// The id index keeps one node per id, and here b replaced a. Removing a must therefore compare the
// indexed node before erasing, or b could no longer be found.
TEST(HtmlNodeEdit, RemovalOfAnIdKeepsALaterHolderOfThatId)
{
    const HtmlNodePtr root = HtmlParser::parse("<a id=x></a><b id=x></b>");
    root->children[0]->remove(); // the index refers to b: untouched
    // After the first removal children[0] is b, so this checks that the lookup still yields b, and
    // the next line removes b itself.
    EXPECT_EQ(HtmlNode::getElementById(*root, "x"), root->children[0]);
    root->children[0]->remove();
    EXPECT_EQ(HtmlNode::getElementById(*root, "x"), nullptr);
}

TEST(HtmlNodeEdit, RootTaggedElementsAreNeverTagIndexed)
{
    const HtmlNodePtr root = HtmlParser::parse("<div></div>");
    root->children[0]->appendChild(element("root"));
    EXPECT_FALSE(root->tagIndex.contains("root"));
    // The single key is "div"; neither the top node nor the appended element named root adds one.
    EXPECT_EQ(root->tagIndex.size(), 1u);
}

// Children are held by shared pointers, so placing a node below its own descendant would form an
// ownership cycle cut off from the root. Such calls leave the tree as it was, both for a
// descendant as target and for the node itself.
TEST(HtmlNodeEdit, NodeCannotBeInsertedBelowItself)
{
    const HtmlNodePtr root = HtmlParser::parse("<a><b><c></c></b></a>");
    const HtmlNodePtr a = root->children[0];
    const HtmlNodePtr c = a->children[0]->children[0];
    c->appendChild(a);
    a->appendChild(a);
    EXPECT_EQ(a->parent.lock(), root);
    EXPECT_TRUE(c->children.empty());
    EXPECT_EQ(htmltest::outline(root), "a\n  b\n    c\n");
}

TEST(HtmlNodeEdit, WidgetHookRunsOnInsertUnderAWidgetNode)
{
    // A static can be used by the lambda without a capture. It is set to zero separately because
    // its value would survive a repeated run of the test.
    static int calls;
    calls = 0;
    // The hook is shared by all nodes, so the previous one is kept and put back at the end;
    // otherwise later tests would go on incrementing the counter.
    const HtmlNode::WidgetInsertHook widgetHook = HtmlNode::getWidgetInsertHook();
    HtmlNode::setWidgetInsertHook([](const std::shared_ptr<UIWidget>&) { ++calls; });
    const HtmlNodePtr parent = element("div");
    parent->appendChild(element("a"));
    // The parent has no widget yet, so inserting a child does not run the hook.
    EXPECT_EQ(calls, 0);
    // a stand-in owner: the hook only receives the pointer
    const auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int while exposing a UIWidget pointer. No
    // UIWidget exists at that address, so nothing in this test may dereference it.
    parent->setWidget(std::shared_ptr<UIWidget>(owner, reinterpret_cast<UIWidget*>(owner.get())));
    parent->appendChild(element("b"));
    EXPECT_EQ(calls, 1);
    HtmlNode::setWidgetInsertHook(widgetHook);
    parent->setWidget(nullptr);
}

TEST(HtmlNodeEdit, EditsDiscardCachedPositions)
{
    const HtmlNodePtr root = HtmlParser::parse("<ul><li id=a></li><li id=b></li><li id=c></li></ul>");
    const HtmlNodePtr ul = root->children[0];
    // This first query matters: it gives the tree a chance to cache sibling positions, which the
    // following edits must then invalidate.
    EXPECT_EQ(htmltest::names(root->querySelectorAll("li:nth-child(2)")), "#b");
    ul->removeChild(ul->children[0]);
    // With a removed the list is [b c], so c is now second. A stale position would still give the
    // old answer.
    EXPECT_EQ(htmltest::names(root->querySelectorAll("li:nth-child(2)")), "#c");
    EXPECT_EQ(htmltest::names(root->querySelectorAll("li:first-of-type")), "#b");
    ul->insertChild(element("li", "z"), 0);
    // The list is now [z b c], which pushes b back to second place.
    EXPECT_EQ(htmltest::names(root->querySelectorAll("li:nth-child(2)")), "#b");
    EXPECT_EQ(htmltest::names(root->querySelectorAll("li:nth-of-type(1)")), "#z");
}

TEST(HtmlStyle, InheritablePropertiesAndAddPx)
{
    // One leading asterisk is accepted before a property name, two are not, and case matters.
    for (const char* name : {"color", "*color", "text-lang", "white-space"})
        EXPECT_TRUE(css::isInheritedProperty(name)) << name;
    for (const char* name : {"**color", "Color", "width", "background-color"})
        EXPECT_FALSE(css::isInheritedProperty(name)) << name;
    EXPECT_EQ(css::inheritedProperties.size(), 21u);

    // Surrounding blanks are trimmed first, and "px" is added when just digits remain. A decimal
    // point, a sign or a percent mark leaves the value without a unit.
    EXPECT_EQ(addPxIfNumber(" 120 "), "120px");
    for (const char* value : {"12.5", "-3", "10%", ""})
        EXPECT_EQ(addPxIfNumber(value), value);
    EXPECT_EQ(addPxIfNumber(" 10% "), "10%");
}

TEST(HtmlStyle, ParseInlineStyle)
{
    // Declarations without a colon or without a name are dropped, a repeated property keeps its
    // last value, and the case of names and values is preserved along with "!important".
    const struct
    {
        const char* text;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {" color : red ; ; width:10px;color:blue ", {{"color", "blue"}, {"width", "10px"}}},
        {"content: a:b", {{"content", "a"}}},
        {"color", {}},
        {":red", {}},
        {"Font-Size: 2EM !important", {{"Font-Size", "2EM !important"}}},
    };
    for (const auto& c : cases) {
        // A fresh map for each case keeps entries of an earlier one from leaking into the
        // comparison.
        std::map<std::string, std::string> out;
        HtmlNode::parseInlineStyle(c.text, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// Covers the rule for overwriting: a child's entry gives way if it was inherited earlier, which a
// non-empty origin shows, or came from a "*" rule without being important. Any other existing
// value stays and ends the descent on that branch.
TEST(HtmlStyle, PropagationStopsAtOwnValues)
{
    const HtmlNodePtr root = HtmlParser::parse("<div><p><b>x</b></p><i><u></u></i><s></s></div>");
    const HtmlNodePtr div = root->children[0];
    const HtmlNodePtr p = div->children[0], b = p->children[0], i = div->children[1], u = i->children[0],
                      s = div->children[2];
    p->styles["styles"]["color"] = {"blue", "", false, false};  // own value
    i->styles["styles"]["color"] = {"gray", "", false, true};   // from a "*" rule
    s->styles["styles"]["color"] = {"pink", "", true, true};    // important
    u->styles["styles"]["color"] = {"old", "x", false, false};  // inherited earlier

    HtmlNode::propagateInheritedStyle("h1", *div, "styles", "color", "red");
    EXPECT_EQ(div->inheritedStyles["styles"]["color"], "red");
    EXPECT_EQ(p->styles["styles"]["color"].value, "blue");
    // b has no colour of its own, but p above it does, so the walk never gets this far down.
    EXPECT_FALSE(b->styles["styles"].contains("color"));
    EXPECT_TRUE(b->inheritedStyles.empty());
    for (const HtmlNodePtr& node : {i, u}) {
        const StyleValue& value = node->styles["styles"]["color"];
        EXPECT_EQ(value.value, "red");
        EXPECT_EQ(value.origin, "h1");
        // The replaced entry on i had fromUniversal set; propagation writes a plain inherited
        // value with both flags off.
        EXPECT_FALSE(value.important || value.fromUniversal);
        EXPECT_EQ(node->inheritedStyles["styles"]["color"], "red");
    }
    // Being important outweighs coming from a "*" rule, so pink stays.
    EXPECT_EQ(s->styles["styles"]["color"].value, "pink");

    // a text node takes the entry but records nothing to hand down
    HtmlNode::propagateInheritedStyle("h2", *b, "$hover", "color", "green");
    // The text node is the child of b. States are kept apart, so a value passed down under
    // "$hover" leaves the unconditional map without a colour.
    EXPECT_EQ(b->children[0]->styles["$hover"]["color"].value, "green");
    EXPECT_TRUE(b->children[0]->inheritedStyles.empty());
    EXPECT_FALSE(b->children[0]->styles["styles"].contains("color"));
}

// At 100000 nested elements, a function that calls itself once per level would be likely to
// exhaust the stack. Each operation here has to walk the tree with a loop or its own stack.
TEST(HtmlDeepDocument, NoOperationRecursesOverTheDepth)
{
    constexpr int Depth = 100000;
    std::string html;
    for (int i = 0; i < Depth; ++i)
        html += "<div class=k>";
    html += "<b id=leaf>x</b><style>s</style>";
    HtmlNodePtr root = HtmlParser::parse(html);
    const HtmlNodePtr leaf = HtmlNode::getElementById(*root, "leaf");
    ASSERT_TRUE(leaf);
    // The style element was written inside the innermost div, yet it ends up as the first child of
    // the top node. That is why the outermost div is children[1] and the text below reads "sx".
    EXPECT_EQ(root->children[0]->tag, "style");

    EXPECT_EQ(root->textContent(), "sx");
    const std::string printed = root->outerHTML();
    EXPECT_TRUE(printed.starts_with("<style>s</style><div class=\"k\"><div class=\"k\">"));
    std::string closing;
    for (int i = 0; i < Depth; ++i)
        closing += "</div>";
    EXPECT_TRUE(printed.ends_with("<b id=\"leaf\">x</b>" + closing));
    EXPECT_EQ(leaf->getRoot(), root);
    // The outermost div has no div above it, which leaves 99999 matches.
    EXPECT_EQ(root->querySelectorAll("div div").size(), size_t(Depth - 1));
    EXPECT_EQ(root->querySelectorAll("span div").size(), 0u);
    EXPECT_EQ(root->querySelectorAll("div:has(b)").size(), size_t(Depth));
    EXPECT_EQ(root->querySelectorAll(".k:not(.z) > b").size(), 1u);
    EXPECT_EQ(root->querySelectorAll(":focus-within").size(), 0u);
    // No div has a sibling that is a div or a b: each holds one element, the next div or, at the
    // bottom, the b.
    EXPECT_EQ(root->querySelectorAll("div ~ div, div + b").size(), 0u);
    EXPECT_EQ(root->children[1]->querySelectorAll("#leaf").size(), 1u);
    HtmlNode::propagateInheritedStyle("o", *root->children[1], "styles", "color", "red");
    EXPECT_EQ(leaf->styles["styles"]["color"].value, "red");

    // edits at the bottom and the top, then the whole tree released in a loop
    const HtmlNodePtr top = root->children[1];
    leaf->remove();
    EXPECT_EQ(HtmlNode::getElementById(*root, "leaf"), nullptr);
    root->removeChild(top);
    EXPECT_TRUE(HtmlNode::getElementsByClassName(*root, "k").empty());
    // top kept the detached subtree alive, so putting it back must index all 100000 divs again,
    // not just the node passed in.
    root->appendChild(top);
    EXPECT_EQ(HtmlNode::getElementsByClassName(*root, "k").size(), size_t(Depth));
    root.reset();
}

} // namespace

namespace {

// Puts 100000 list items under one parent, so that rescanning the siblings for every item would
// take on the order of 10^10 steps. Text nodes are mixed in to check that positions count elements
// alone.
TEST(HtmlDeepDocument, WideListsCostNoQuadraticTime)
{
    constexpr int Width = 100000;
    std::string html = "<ul>";
    for (int i = 0; i < Width; ++i)
        html += i % 2 ? "<li></li>" : "<li class=k></li>x";
    const HtmlNodePtr root = HtmlParser::parse(html + "<b id=end></b></ul>");
    // Both selectors pick the same node: the last li is also the second element from the end, just
    // before the b. It is listed once.
    EXPECT_EQ(root->querySelectorAll("li:last-of-type, li:nth-last-child(2)").size(), 1u);
    // Counted from the end, the formula takes the 1st, 3rd, 5th and so on, which is half of the
    // items.
    EXPECT_EQ(root->querySelectorAll("li:nth-last-of-type(2n+1)").size(), size_t(Width / 2));
    EXPECT_EQ(root->querySelectorAll(":last-child").size(), 2u); // the b and the ul
    EXPECT_EQ(root->querySelectorAll("li:nth-child(3)").size(), 1u);
    EXPECT_EQ(root->querySelectorAll(".k ~ #end, li + b").size(), 1u); // one element, listed once
    EXPECT_EQ(root->querySelectorAll("b ~ li").size(), 0u);
    const HtmlNodePtr ul = root->children[0];
    ul->removeChild(ul->children[0]);
    // The new first element is the second li, which has no class, because items with class k
    // alternate with plain ones.
    EXPECT_EQ(root->querySelectorAll(".k:first-child").size(), 0u);
    ul->removeChildren();
    EXPECT_TRUE(root->querySelectorAll("li").empty());
}

// Two separate trees share an id. The lookup climbs from the given node to its own topmost node,
// so each tree finds its own element.
TEST(HtmlNode, DetachedSubtreeLooksUpInItsOwnTopmostNode)
{
    const HtmlNodePtr document = HtmlParser::parse("<p id=a></p>");
    // The fragment has to stay held while italic is used, because the parent links that lead up to
    // its top node are weak.
    const HtmlNodePtr fragment = HtmlParser::parse("<div><i id=a></i></div>");
    const HtmlNodePtr italic = fragment->children[0]->children[0];
    EXPECT_EQ(HtmlNode::getElementById(*italic, "a"), italic);
    EXPECT_EQ(HtmlNode::getElementById(*document, "a"), document->children[0]);
}

} // namespace
