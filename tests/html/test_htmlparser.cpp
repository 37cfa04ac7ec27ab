/*
 * Feeds short markup strings to the parser and checks the node tree that comes back. The table
 * test compares whole trees through the text that outline prints, while later tests reach into the
 * nodes for attributes, own text, sibling links and the indexes kept on the root. Entity decoding
 * is also called directly, and one test hands a hand-built stack of open elements to the step that
 * closes implied end tags. The tests share no state, so their order does not matter.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "html/htmlparser.h"
#include "htmltesttools.h"

namespace {

using htmltest::outline;

// The expected shape has one node per line, two spaces of indent per level and text in single
// quotes. The root itself is not printed, so empty input gives an empty string.
struct ShapeCase
{
    const char* html;
    const char* shape;
};

TEST(HtmlParser, TreeShapes)
{
    // In "<p>a<p>b<span><p>c" the second p closes the first, but the third nests, because a span
    // is then the innermost open element. The text of an option is missing from its outline since
    // it is kept on the node itself and not in a child.
    const ShapeCase cases[] = {
        {"", ""},
        {"hello", "'hello'\n"},
        {"<p>one<p>two", "p\n  'one'\np\n  'two'\n"},
        {"<p>x<div>y</div>", "p\n  'x'\ndiv\n  'y'\n"},
        {"<ul><li>a<li>b</ul>", "ul\n  li\n    'a'\n  li\n    'b'\n"},
        {"<dl><dt>a<dd>b<dt>c</dl>", "dl\n  dt\n    'a'\n  dd\n    'b'\n  dt\n    'c'\n"},
        // a td is closed only by td or th, so the second row opens inside the cell
        {"<table><tr><td>1<td>2<tr><th>3</table>",
         "table\n  tr\n    td\n      '1'\n    td\n      '2'\n      tr\n        th\n          '3'\n"},
        {"<p>a<p>b<span><p>c", "p\n  'a'\np\n  'b'\n  span\n    p\n      'c'\n"},
        {"<select><option>a<option>b<optgroup><option>c</select>",
         "select\n  option\n  option\n  optgroup\n    option\n"},
        // an unmatched end tag closes everything open
        {"<b>x</i>y", "b\n  'x'\n'y'\n"},
        {"</div>z", "'z'\n"},
        {"<br>text", "br\n'text'\n"},
        {"<div/>text", "div\n'text'\n"},
        {"<div>\n  <span>s</span>\n  </div>", "div\n  span\n    's'\n"},
        // white space after an element but before text stays with the text
        {"<div><b>x</b> y</div>", "div\n  b\n    'x'\n  ' y'\n"},
        {"Hi {{ user.name }}!", "'Hi '\n{{user.name}}\n'!'\n"},
        {"{{a}} {{b}}", "{{a}}\n{{b}}\n"},
        {"{{a", "'{{a'\n"},
        {"a{{  }}b", "'ab'\n"},
        {"<div><style>.x{}</style><script>f()</script></div>", "style\nscript\ndiv\n"},
        {"<!DOCTYPE html><!-- c -->", "<!DOCTYPE html>\n<!-- c -->\n"},
        {"<!-- open", "<!-- open-->\n"},
        {"1 < 2", "'1 '\n(empty)\n"},
        {"<DIV><Span>x</SPAN></div>", "div\n  span\n    'x'\n"},
        {"<", "(empty)\n"},
        {"<!", "(empty)\n"},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(outline(HtmlParser::parse(c.html)), c.shape) << c.html;
}

TEST(HtmlParser, AttributesClassesAndIndexes)
{
    // Tag and attribute names are folded to lower case, while values and class tokens keep theirs:
    // Class='A b' is stored under "class" as "A b".
    const HtmlNodePtr root = HtmlParser::parse("<DIV Class='A b' ID=x>t</div><p class='a a' class=\"c\">");
    ASSERT_EQ(root->children.size(), 2u);
    const HtmlNodePtr div = root->children[0];
    EXPECT_EQ(root->tag, "root");
    EXPECT_TRUE(root->parent.expired());
    EXPECT_EQ(div->tag, "div");
    EXPECT_EQ(div->attributes.at("class"), "A b");
    EXPECT_EQ(div->attributes.at("id"), "x");
    EXPECT_EQ(div->classes, (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(root->idIndex.at("x").lock(), div);
    EXPECT_EQ(root->classIndex.at("A").size(), 1u);
    EXPECT_FALSE(root->tagIndex.contains("root"));
    // a second class attribute adds its tokens while the map keeps the last value
    const HtmlNodePtr p = root->children[1];
    EXPECT_EQ(p->classes, (std::vector<std::string>{"a", "a", "c"}));
    EXPECT_EQ(p->attributes.at("class"), "c");
    // The index takes one entry per token, not per node: p carries "a" twice and is listed twice.
    // The div's "A" is a different key.
    EXPECT_EQ(root->classIndex.at("a").size(), 2u);

    // The child is copied out as an owning pointer, so it outlives the root, which goes away at
    // the end of the statement.
    const HtmlNodePtr input = HtmlParser::parse("<input disabled value=5/>x")->children[0];
    EXPECT_EQ(input->attributes.at("disabled"), "");
    EXPECT_EQ(input->attributes.at("value"), "5");
    EXPECT_TRUE(input->children.empty());

    // An unquoted value stops at the slash, so x=p/q gives x the value "p" and makes q an
    // attribute of its own. The unclosed quote of y runs to the end of the input.
    const HtmlNodePtr odd = HtmlParser::parse("<a x=p/q *for=\"i in l\" (click)=go [b]='&lt;v&gt;' =\"z\" y='open")->children[0];
    EXPECT_EQ(odd->attributes.at("x"), "p");
    EXPECT_EQ(odd->attributes.at("q"), "");
    EXPECT_EQ(odd->attributes.at("*for"), "i in l");
    EXPECT_EQ(odd->attributes.at("(click)"), "go");
    EXPECT_EQ(odd->attributes.at("[b]"), "<v>");
    EXPECT_EQ(odd->attributes.at("z"), ""); // the '=' and the quote are skipped, z stands alone
    EXPECT_EQ(odd->attributes.at("y"), "open");
}

TEST(HtmlParser, DecodeEntities)
{
    // &nbsp; becomes the single byte A0, while numeric references are written as UTF-8, so 20AC
    // gives three bytes. Zero, negative numbers and values above 10FFFF stay as written. Digits
    // are read leniently: a leading space or plus and trailing letters are passed over, so
    // "&#67abc;" gives C.
    const struct
    {
        const char* in;
        std::string out;
    } cases[] = {
        {"a &amp; b &lt;c&gt; &#65;&#x42;&nbsp;&zz; &", "a & b <c> AB\xA0&zz; &"},
        {"&quot;&apos;&AMP;", "\"'&AMP;"},
        {"&#x20AC;&#128512;&#xD800;", "\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80"},
        {"&#0;&#-5;&#x110000;&#99999999999;&#;&#x;", "&#0;&#-5;&#x110000;&#99999999999;&#;&#x;"},
        {"&# 65;&#+66;&#67abc;&#x0x41;", "ABCA"},
        {"&amp", "&amp"},
        {"&&amp;", "&&"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlParser::decodeEntities(c.in), c.out) << c.in;
}

TEST(HtmlParser, DecodeEntitiesIsLinearOnAmpersandsWithoutSemicolon)
{
    // A search for the semicolon restarted at each of the 4,194,304 ampersands would read about
    // 8.8 million million characters, far beyond the limit below.
    const std::string text(4 * 1024 * 1024, '&');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HtmlParser::decodeEntities(text), text);
    // Far ends of the text in one reference: one long name, read once.
    EXPECT_EQ(HtmlParser::decodeEntities(text + ";"), text + ";");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HtmlParser, EscapedBracesNeverBecomeExpressions)
{
    // Expressions must be recognised before references are decoded. In the other order the escaped
    // braces would turn into a live expression.
    const HtmlNodePtr root = HtmlParser::parse("<p>&#123;&#123; os.exit() &#125;&#125; {{ real }} &lbrace;</p>");
    const HtmlNodePtr p = root->children[0];
    ASSERT_EQ(p->children.size(), 3u);
    EXPECT_FALSE(p->children[0]->isExpression);
    EXPECT_EQ(p->children[0]->text, "{{ os.exit() }} ");
    EXPECT_TRUE(p->children[1]->isExpression);
    EXPECT_EQ(p->children[1]->text, "real");
    EXPECT_EQ(p->children[2]->text, " &lbrace;");
    // what the braces hold is decoded, then trimmed; a reference to an opening or
    // closing brace next to a real one makes no expression either
    EXPECT_EQ(HtmlParser::parse("{{ a &amp;&amp; b }}")->children[0]->text, "a && b");
    EXPECT_TRUE(HtmlParser::parse("{{&#32;&#9;}}")->children.empty());
    EXPECT_EQ(HtmlParser::parse("&#123;{ x }}")->children[0]->text, "{{ x }}");
    EXPECT_FALSE(HtmlParser::parse("{{ x &#125;}")->children[0]->isExpression);
}

TEST(HtmlParser, OwnTextAndRawTextElements)
{
    const HtmlNodePtr script = HtmlParser::parse("<script>if (a<b) x();</script>")->children[0];
    EXPECT_EQ(script->text, "if (a<b) x();");
    EXPECT_TRUE(script->children.empty());
    // only the exact lower-case end tag ends it
    EXPECT_EQ(HtmlParser::parse("<script>a</SCRIPT>b")->children[0]->text, "a</SCRIPT>b");
    // Raw text keeps both references and braces exactly as written, unlike title below, which
    // decodes references but still makes no expression.
    EXPECT_EQ(HtmlParser::parse("<style>a &amp; {{b}}</style>")->children[0]->text, "a &amp; {{b}}");

    const HtmlNodePtr title = HtmlParser::parse("<title>A &amp; B {{x}}</title>")->children[0];
    EXPECT_EQ(title->text, "A & B {{x}}");
    EXPECT_TRUE(title->children.empty());
    const HtmlNodePtr option = HtmlParser::parse("<option>a<b>c</b>d</option>")->children[0];
    // The pieces of text around the b are joined on the option, "a" and "d" giving "ad", and the
    // text of the b is left out.
    EXPECT_EQ(option->text, "ad");
    ASSERT_EQ(option->children.size(), 1u);
    EXPECT_EQ(option->children[0]->textContent(), "c");
}

TEST(HtmlParser, HoistedElementsComeFirstAndAreIndexedLastToFirst)
{
    const HtmlNodePtr root = HtmlParser::parse(
        "<b id=b></b><div><style id=s1></style><p><script id=s2></script></p></div><style id=s3></style>");
    // Elements nested deeper move in front of the root's other children in document order. The s3
    // style is already a child of the root and keeps its place.
    EXPECT_EQ(htmltest::names(root->children), "#s1 #s2 #b div #s3");
    for (size_t i = 0; i < root->children.size(); ++i) {
        EXPECT_EQ(root->children[i]->parent.lock(), root);
        // Moving a node has to relink its neighbours as well, so the links are checked against the
        // final order, with null at both ends.
        EXPECT_EQ(root->children[i]->previousSibling.lock(), i ? root->children[i - 1] : nullptr);
        EXPECT_EQ(root->children[i]->nextSibling.lock(), i + 1 < root->children.size() ? root->children[i + 1] : nullptr);
    }
    // indexed after everything else, the later one first
    std::vector<HtmlNodePtr> styles;
    for (const auto& weak : root->tagIndex.at("style"))
        styles.push_back(weak.lock());
    EXPECT_EQ(htmltest::names(styles), "#s3 #s1");
    ASSERT_EQ(root->children[3]->children.size(), 1u);
    EXPECT_TRUE(root->children[3]->children[0]->children.empty());
}

TEST(HtmlParser, ImpliedEndTagsExamineAtMost32Elements)
{
    // Nested p elements cannot come from markup (each p closes the last), so the
    // stack is built by hand.
    const auto stackOf = [](int paragraphs) {
        std::vector<HtmlNodePtr> stack{std::make_shared<HtmlNode>()};
        stack[0]->tag = "root";
        for (int i = 0; i < paragraphs; ++i) {
            stack.push_back(std::make_shared<HtmlNode>());
            stack.back()->tag = "p";
        }
        return stack;
    };
    // With the root the stack holds 34 entries. A div closes p elements from the top, stops after
    // 32 and leaves the root and one p; with 32 paragraphs only the root remains.
    auto stack = stackOf(33);
    HtmlParser::closeImpliedElements("div", stack);
    EXPECT_EQ(stack.size(), 2u);
    stack = stackOf(32);
    HtmlParser::closeImpliedElements("div", stack);
    EXPECT_EQ(stack.size(), 1u);
    stack = stackOf(3);
    // A span implies no end tags, so the root and all three paragraphs stay.
    HtmlParser::closeImpliedElements("span", stack);
    EXPECT_EQ(stack.size(), 4u);
}

TEST(HtmlParser, TextMergesAndBlankRuns)
{
    // comments split text runs, adjacent text merges, blank runs after an element go
    const HtmlNodePtr root = HtmlParser::parse("a<!--c-->b &amp; c<i></i>   <i></i>  d");
    EXPECT_EQ(outline(root), "'a'\n<!--c-->\n'b & c'\ni\ni\n'  d'\n");
    // a blank run after an expression is dropped; after plain text it is kept
    EXPECT_EQ(outline(HtmlParser::parse("{{x}}  <b></b>x  <b></b>")), "{{x}}\nb\n'x  '\nb\n");
}

} // namespace
