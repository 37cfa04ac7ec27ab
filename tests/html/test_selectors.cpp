/*
 * Pins down how selector text becomes matches, from the text functions up to queries on a parsed
 * tree. The first tests call the splitting, tokenizing, parsing and nth functions directly, and
 * their results are the form the queries depend on. The fixture tests then run selectors through
 * querySelectorAll on one small document and compare the result as a string, so the order of the
 * matches is checked as well as their set. The last test fills the selector cache and checks its
 * bound.
 */
#include <string>

#include <gtest/gtest.h>

#include "html/cssmatcher.h"
#include "html/cssselector.h"
#include "html/htmlparser.h"
#include "htmltesttools.h"

namespace {

using css::AttributeOperator;
using css::Combinator;
using htmltest::names;

TEST(SelectorText, SplitAndTokenize)
{
    // Pieces keep their surrounding spaces, while empty pieces between commas are dropped, so a
    // list of commas alone gives no pieces.
    EXPECT_EQ(css::splitSelectorList("a, b"), (std::vector<std::string>{"a", " b"}));
    EXPECT_EQ(css::splitSelectorList("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(css::splitSelectorList(":is(a, b)"), std::vector<std::string>{":is(a, b)"});
    EXPECT_EQ(css::splitSelectorList("[title='x,y'],p"), (std::vector<std::string>{"[title='x,y']", "p"}));
    // After a closing parenthesis with no opening one, later commas no longer split, so the whole
    // text stays one piece.
    EXPECT_EQ(css::splitSelectorList("a), b, c"), std::vector<std::string>{"a), b, c"});
    EXPECT_TRUE(css::splitSelectorList(",,").empty());

    const std::vector<std::string> expected{"a", ">", "b"};
    for (const char* text : {"a>b", "a > b", "a  >b"})
        EXPECT_EQ(css::tokenizeSelector(text), expected) << text;
    // Spaces inside parentheses or brackets do not end a token; outside them a space separates two
    // compounds.
    EXPECT_EQ(css::tokenizeSelector(":nth-child(2n + 1) [a = b]"),
              (std::vector<std::string>{":nth-child(2n + 1)", "[a = b]"}));
}

TEST(SelectorText, Chains)
{
    // A chain is stored right to left: step 0 is the element to be matched, and its combinator
    // relates it to the next step, here p as a child of div.
    const css::SelectorChain chain = css::parseSelectorChain("div > p.note");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].compound.tag, "p");
    EXPECT_EQ(chain[0].compound.classes, std::vector<std::string>{"note"});
    EXPECT_EQ(chain[0].combinator, Combinator::Child);
    EXPECT_EQ(chain[1].compound.tag, "div");

    // Stored as d, c, b, a. Read from the right, d descends from c, c comes somewhere after b, and
    // b directly follows a.
    const css::SelectorChain four = css::parseSelectorChain("a + b ~ c d");
    ASSERT_EQ(four.size(), 4u);
    const Combinator combinators[] = {Combinator::Descendant, Combinator::SubsequentSibling, Combinator::NextSibling};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(four[i].combinator, combinators[i]) << i;
    EXPECT_EQ(four[3].compound.tag, "a");

    EXPECT_EQ(css::parseSelectorChain("a >").size(), 1u);
    // Of several combinators in a row, the last one counts.
    EXPECT_EQ(css::parseSelectorChain("a > + ~ b")[0].combinator, Combinator::SubsequentSibling);
    EXPECT_TRUE(css::parseSelectorChain(" \t").empty());

    // The loop runs once more than MaxChainSteps, making a chain one step too long. Such a chain
    // comes back empty instead of being cut short, which could match something else.
    std::string tooLong;
    for (size_t i = 0; i <= css::MaxChainSteps; ++i)
        tooLong += "a ";
    EXPECT_TRUE(css::parseSelectorChain(tooLong).empty());
}

TEST(SelectorText, Compounds)
{
    const auto c = [](const char* token) { return css::parseCompoundSelector(token); };
    // Tag names are lowered, class names keep their case.
    EXPECT_EQ(c("DIV.Item").tag, "div");
    EXPECT_EQ(c("DIV.Item").classes, std::vector<std::string>{"Item"});
    EXPECT_TRUE(c("*").tag.empty() && c("").tag.empty() && c("&").tag.empty() && c("&").classes.empty());
    // A later id replaces an earlier one, even when the later one is empty.
    EXPECT_EQ(c("#a#b").id, "b");
    EXPECT_EQ(c("#a#").id, "");
    // A pseudo-class runs up to the next colon outside any special handling of dots, so ".x"
    // becomes part of its name and not a class.
    EXPECT_EQ(c("a:hover.x").pseudoClasses, std::vector<std::string>{"hover.x"});
    EXPECT_TRUE(c("a:hover.x").classes.empty());
    EXPECT_EQ(c("::before").pseudoClasses, (std::vector<std::string>{"", "before"}));
    EXPECT_EQ(c(":not(a:hover)").pseudoClasses, (std::vector<std::string>{"not(a", "hover)"}));
    // A comma ends the compound and the rest is dropped; lists have to be split before this call.
    EXPECT_EQ(c("a,b").tag, "a");
    EXPECT_TRUE(c("a,b").classes.empty());

    // An operator sign without its equals sign leaves the operator at Exists and stays in the
    // value, as in "~b". A bracket inside quotes belongs to the value, so an unclosed quote takes
    // in the final bracket too.
    const struct
    {
        const char* token;
        const char* name;
        AttributeOperator op;
        const char* value;
    } attributes[] = {
        {"[data-x]", "data-x", AttributeOperator::Exists, ""},
        {"[Data-X = 'v w']", "data-x", AttributeOperator::Equals, "v w"},
        {"[a=b  ]", "a", AttributeOperator::Equals, "b"},
        {"[a~b]", "a", AttributeOperator::Exists, "~b"},
        {"[a==b]", "a", AttributeOperator::Exists, "b"},
        {"[a~=b]", "a", AttributeOperator::Includes, "b"},
        {"[a^=\"b]\"]", "a", AttributeOperator::Prefix, "b]"},
        {"[a$=b]", "a", AttributeOperator::Suffix, "b"},
        {"[a*='b]", "a", AttributeOperator::Substring, "b]"},
        {"[a|=b]", "a", AttributeOperator::DashMatch, "b"},
        {"[=x]", "", AttributeOperator::Equals, "x"},
    };
    for (const auto& a : attributes) {
        const css::CompoundSelector compound = c(a.token);
        // Must stop the test on failure, since the lines below index the first attribute.
        ASSERT_EQ(compound.attributes.size(), 1u) << a.token;
        EXPECT_EQ(compound.attributes[0].name, a.name) << a.token;
        EXPECT_EQ(compound.attributes[0].op, a.op) << a.token;
        EXPECT_EQ(compound.attributes[0].value, a.value) << a.token;
    }
}

TEST(SelectorText, MatchNth)
{
    // A position matches when it equals a*n+b for some n from 0 up. "-2n+5" gives 5, 3, 1 and then
    // drops below 1; "3n-1" starts at -1, so its first match is 2. The last row uses the ends of
    // the int range: n=1 gives -1 and n=2 gives 2147483646, both outside 1..9.
    const struct
    {
        const char* expression;
        std::vector<int> positions; // matches among 1..9
    } cases[] = {
        {"2n+1", {1, 3, 5, 7, 9}}, {"odd", {1, 3, 5, 7, 9}}, {"EVEN", {2, 4, 6, 8}},
        {" 2n + 1 ", {1, 3, 5, 7, 9}}, {"-n+3", {1, 2, 3}}, {"n", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"+n", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"0n+2", {2}}, {"2", {2}}, {"3n-1", {2, 5, 8}},
        {"-n+0", {}}, {"2n-0", {2, 4, 6, 8}}, {"x", {}}, {"99999999999", {}}, {"2nx", {}},
        {"3px", {3}}, {"", {}}, {"-2n+5", {1, 3, 5}}, {"2147483647n-2147483648", {}},
    };
    for (const auto& c : cases) {
        std::vector<int> matched;
        for (int position = 1; position <= 9; ++position)
            if (css::matchNth(position, c.expression))
                matched.push_back(position);
        EXPECT_EQ(matched, c.positions) << c.expression;
    }
}

class SelectorQuery : public ::testing::Test
{
protected:
    // Built anew for each test, so nodes added or flags set in one do not reach another. The
    // element children of list are p1, p2, s1, p3, at positions 1 to 4; the text and comment
    // between them test that only elements are counted.
    HtmlNodePtr root = HtmlParser::parse(
        "<html><body id=body>"
        "<div id=list class='box a'>"
        "<p id=p1 class='a b' title='hello world' lang=en-US data-x=1>one</p>"
        "text<!--c-->"
        "<p id=p2 class=a aria-disabled=1>two</p>"
        "<span id=s1 disabled checked></span>"
        "<p id=p3 aria-disabled=false aria-checked=true></p>"
        "</div>"
        "<section id=sec><p id=p4 class='x x'>four</p><i id=e1><!--only a comment--></i></section>"
        "</body></html>");

    // Without a start node the query runs from the root. Elements are shown by id, or by tag if
    // they have none, and text nodes in quotes.
    std::string query(const std::string& selector, const HtmlNodePtr& from = nullptr)
    {
        return names((from ? from : root)->querySelectorAll(selector));
    }
    HtmlNodePtr byId(const std::string& id) { return HtmlNode::getElementById(*root, id); }
};

TEST_F(SelectorQuery, CandidatesAndResultOrder)
{
    // The start node itself is not among its own results.
    EXPECT_EQ(query("*", byId("sec")), "#e1 #p4");
    // walk order: siblings last to first, each with its subtree
    EXPECT_EQ(query("*", byId("list")), "#p3 #s1 #p2 #p1");
    EXPECT_EQ(query("b, a"), "");
    // Results are grouped by the order of the selectors in the list, not by document order: sec
    // comes before the earlier p1.
    EXPECT_EQ(query("#sec, p"), "#sec #p1 #p2 #p3 #p4");
    EXPECT_EQ(query(".x"), "#p4"); // listed twice in the index, once in the result
    EXPECT_EQ(query(".a.b"), "#p1");
    EXPECT_EQ(query("p.a"), "#p1 #p2");
    EXPECT_EQ(query("i.zz"), ""); // no class candidates: falls to the tag index, then fails
    EXPECT_EQ(query("p.zz, span"), "#s1");
    EXPECT_EQ(query(""), "");
    EXPECT_EQ(query(" , "), "");
    // For the same reason the span is found first, although p1 stands before it in the document.
    EXPECT_EQ(names({root->querySelector("span, p")}), "#s1");
    EXPECT_EQ(root->querySelector("nothing"), nullptr);
    EXPECT_EQ(query("html"), "html");
    EXPECT_EQ(query("html", byId("list")), "");
}

TEST_F(SelectorQuery, IdCandidateComesFromTheIndexOnly)
{
    EXPECT_EQ(query("#p4", byId("list")), "");
    EXPECT_EQ(query("#p4", byId("sec")), "#p4");
    // a second element with the same id below another root: only the indexed one counts
    const HtmlNodePtr twin = HtmlParser::parse("<b id=p1></b>")->children[0];
    // Appending makes the twin the indexed p1. The first p1 is still in the tree, yet a query from
    // list no longer finds it.
    byId("sec")->appendChild(twin);
    EXPECT_EQ(query("#p1", byId("list")), "");
    EXPECT_EQ(query("#p1", byId("sec")), "#p1");
}

TEST_F(SelectorQuery, Combinators)
{
    EXPECT_EQ(query("div p", byId("list")), "#p1 #p2 #p3"); // ancestors above the root count
    EXPECT_EQ(query("body > div > p"), "#p1 #p2 #p3");
    EXPECT_EQ(query("p + span"), "#s1");
    // p3 is left out because the element just before it is the span.
    EXPECT_EQ(query("p + p"), "#p2"); // text and comment passed over
    EXPECT_EQ(query("p ~ p"), "#p2 #p3");
    EXPECT_EQ(query("span ~ p"), "#p3");
    EXPECT_EQ(query("div ~ section i"), "#e1");
    // A leading combinator does not restrict the match: p4 is no child of the root, but is found.
    // A trailing one is ignored likewise.
    EXPECT_EQ(query("> p.x"), "#p4");
    EXPECT_EQ(query("section >"), "#sec");
    // Here :scope stands for the node the query started from.
    EXPECT_EQ(query(":scope > p", byId("list")), "#p1 #p2 #p3");
    EXPECT_EQ(query(":scope > p", byId("sec")), "#p4");
    EXPECT_EQ(query(":root"), "");
}

TEST_F(SelectorQuery, AttributeOperators)
{
    // Attribute names ignore case, values do not. An empty value matches no word with ~= but is a
    // prefix of everything, including an absent attribute. |= takes the whole value or a part
    // ending before a dash, so "en" matches en-US and "e" does not.
    const struct
    {
        const char* selector;
        const char* result;
    } cases[] = {
        {"[title]", "#p1"},
        {"[TITLE='hello world']", "#p1"},
        {"p[title='']", "#p2 #p3 #p4"}, // an absent attribute equals an empty value
        {"[title~=world]", "#p1"},
        {"[title~=wor]", ""},
        {"p[title~='']", ""},
        {"[title^=hell]", "#p1"},
        {"p[title^='']", "#p1 #p2 #p3 #p4"},
        {"[title$=rld]", "#p1"},
        {"[title*='o w']", "#p1"},
        {"[lang|=en]", "#p1"},
        {"[lang|=en-US]", "#p1"},
        {"[lang|=e]", ""},
        {"[data-x=1][id=p1]", "#p1"},
        {"[id='P1']", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query(c.selector), c.result) << c.selector;
}

TEST_F(SelectorQuery, PseudoClasses)
{
    // Unknown, misspelled or unclosed pseudo-classes filter nothing, and names are case-sensitive:
    // ":HOVER" lets all through, ":hover" only hovered nodes. The aria attributes count as state,
    // with "false" meaning off, so p2 is disabled and p3 enabled. Selectors with a tag list
    // results in document order, those without one in walk order.
    const struct
    {
        const char* selector;
        const char* result;
    } cases[] = {
        {"#list > :first-child", "#p1"},
        {"#list > :nth-child(1)", "#p1"},
        {"#list > :last-child", "#p3"},
        {"#list > :nth-last-child(1)", "#p3"},
        {"#list > :nth-child(odd)", "#s1 #p1"}, // walk order
        {"#list > :nth-child(2)", "#p2"},
        {"#list > p:nth-of-type(3)", "#p3"},
        {"#list > p:nth-last-of-type(3)", "#p1"},
        {"#list > :only-of-type", "#s1"},
        {"#sec > :only-child", ""},
        {"p:first-of-type", "#p1 #p4"},
        {"p:last-of-type", "#p3 #p4"},
        {"#e1:empty, span:empty, p:empty", "#e1 #s1 #p3"},
        {"[id]:disabled", "#s1 #p2"},
        {"p:enabled", "#p1 #p3 #p4"},
        {"[id]:checked", "#p3 #s1"},
        {":hover, :focus, :active, :focus-visible, :focus-within", ""},
        {"#list :first", "#p3 #s1 #p2 #p1"},
        {"#list :pressed", "#p3 #s1 #p2 #p1"},
        {"#sec :HOVER", "#e1 #p4"},
        {"#sec :nth-child(2", "#e1 #p4"},
        {"#sec :", "#e1 #p4"},
        {"p:not(.a)", "#p3 #p4"},
        {"p:not(div .a, #p3)", "#p4"},
        {"p:is(.b, #p4)", "#p1 #p4"},
        {"p:where(.zz)", ""},
        {"div:has(span)", "#list"},
        {"body:has(> i)", "#body"},
        {"section:has(body p)", "#sec"}, // the chain relates p to ancestors above the section
        {"section:has(div p)", ""},
        {"section:has()", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query(c.selector), c.result) << c.selector;
}

TEST_F(SelectorQuery, HtmlFirstIsTheLastElementChild)
{
    const HtmlNodePtr doc = HtmlParser::parse("<html><head></head><div id=a></div><div id=b></div></html>");
    // ":first" filters nothing, and the walk visits the last sibling first, so b is the first
    // match.
    EXPECT_EQ(names({doc->querySelector("html > :first")}), "#b");
}

TEST_F(SelectorQuery, NodeKindMarkersAdmitTextNodes)
{
    // The marker adds text nodes to the walk, each after its parent, while comments stay out. A
    // tag in the same compound still excludes text, as p does below.
    EXPECT_EQ(query(":nodes", byId("list")), "#p3 #s1 #p2 'two' 'text' #p1 'one'");
    EXPECT_EQ(query("*:node-all", byId("sec")), "#e1 #p4 'four'");
    EXPECT_EQ(query("p:all-node", byId("sec")), "#p4");
    EXPECT_TRUE(css::hasNodeKindMarker(css::parseCompoundSelector("a:nodes")));
}

TEST_F(SelectorQuery, FlagsOnNodesAreRead)
{
    // nothing sets these flags, but a node that has them matches
    byId("p4")->focused = true;
    byId("p1")->hovered = true;
    // Focus counts for the focused node and its ancestors, whereas hover stays on the node that
    // has the flag.
    EXPECT_EQ(query(":focus-within"), "html #body #sec #p4");
    EXPECT_EQ(query(":hover"), "#p1");
    EXPECT_TRUE(css::matchPseudoClass(*byId("sec"), "focus-within"));
    EXPECT_FALSE(css::matchPseudoClass(*byId("list"), "focus-within"));
    EXPECT_FALSE(css::matchPseudoClass(*byId("list"), "scope")); // outside a query
}

TEST(SelectorCache, GrowthIsBounded)
{
    // Each selector text is different, so each one could add an entry. The check is an upper
    // limit, not an exact count, and the query after it shows that lookups still work once the
    // limit has been reached.
    const HtmlNodePtr root = HtmlParser::parse("<p id=x></p>");
    for (int i = 0; i < 10000; ++i)
        root->querySelectorAll("#row" + std::to_string(i));
    EXPECT_LE(css::selectorCacheSize(), 4097u);
    EXPECT_EQ(names(root->querySelectorAll("#x")), "#x");
}

} // namespace
