// Bounded fuzzing of the HTML parser, the CSS parser and selector text: random
// inputs and mutations of valid samples from a fixed seed, so every run tries the
// same inputs. Meant to run under the sanitizer build, where any out-of-bounds
// access, leak or undefined behaviour fails it; the checks here catch broken links
// and results that break the basic promises.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "html/cssmatcher.h"
#include "html/cssparser.h"
#include "html/htmlparser.h"

namespace {

using Random = std::mt19937_64;

// Besides valid markup the samples hold misnested and unclosed tags, unquoted attributes, template
// bindings and a stray "{{", so that mutations start close to the parser's recovery paths.
const char* const HtmlSamples[] = {
    "<!DOCTYPE html><html><head><title>A &amp; B</title><style>.a{color:red}</style></head>"
    "<body><div id=main class='a b'><p>one<p>two &lt;<b>x</i>y</div></body></html>",
    "<ul><li>a<li>b &#x41;&#66;&nbsp;</ul><table><tr><td>1<td>2<tr><th>3</table><br/><input disabled value=5/>",
    "<div *for='i in items' [title]=\"t\" (click)=go @x #ref>{{ item.name }} &#123;&#123;x&#125;&#125;</div>",
    "<select><option>a<option>b<optgroup label=g><option>c</select><textarea>t<b></textarea>",
    "<div><script>if (a<b) x();</script><style>p{}</style><!-- c -->text</div>1 < 2 {{a}} {{b",
};

const char* const CssSamples[] = {
    "a { color: red } A, b:hover { Color : Red !IMPORTANT ; }",
    "@media screen { a { x: 1 } @supports (x) { c:not(:disabled) { z: 3 } } } b { y: 2 } @import url(a.css);",
    "/* c */ li:nth-child(2n+1):hover, :is(a:hover, b) { --accent: blue; x: url('a;b'); y: f(1;2) }",
    "@keyframes k { from { o: 0 } 50% { o: 1 } } input[value=':hover'] { content: \"}\"; }",
    "a { b { c: d } e: f; g: h } { x: 1 } a {} @charset utf-8 p { q: r",
};

const char* const SelectorSamples[] = {
    "div > p.note, #main", "a + b ~ c d", "[Data-X = 'v w'], [a~b], [a|=en]", ":nth-child(2n + 1):not(.a, p)",
    "html > :first", "p:has(> b), :is(div, .c) :where(span)", ":nodes, *:node-all", ":scope > li:nth-last-of-type(-n+2)",
    "section:has(body p) ~ ul li:empty", "#a#b.c[d^=\"e\"]:focus-within",
};

// Fragments that open, close or separate something in one of the grammars. The last two are single
// bytes that aren't valid UTF-8 on their own.
const char* const Tokens[] = {"<", ">", "/", "</", "/>", "<!--", "-->", "<!", "{{", "}}", "&", ";", "&#x", "&#",
                              "&amp;", "\"", "'", "=", "{", "}", "(", ")", "[", "]", ":", "::", ",", "@", "/*", "*/",
                              "!important", " ", "\n", "\\", "#", ".", "*", "+", "~", "n", "-", "0", "\xA0", "\xFF"};

// Applies one to six random edits to a copy of the input. Every draw comes from the caller's
// generator, so adding or removing a draw here changes all inputs that follow it in the test.
std::string mutate(std::string input, Random& random, const std::string& other)
{
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, which is valid for inserting and resizing but not for
        // indexing or erasing a character; those cases test it first.
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 6) {
        case 0:
            if (at < input.size())
                input[at] = static_cast<char>(input[at] ^ (1u << (random() % 8)));
            break;
        case 1: input.insert(at, Tokens[random() % std::size(Tokens)]); break;
        case 2: input.resize(at); break;
        case 3:
            if (at < input.size())
                input.erase(at, 1 + random() % 8);
            break;
        case 4: { // repeat a piece
            // The piece is at most 31 characters and never runs past the end. The loop below
            // inserts it one to four times: "abcd" with position 1, length 2 and r starting at 1
            // becomes "abcbcbcd".
            const size_t length = std::min<size_t>(input.size() - std::min(at, input.size()), random() % 32);
            const std::string piece = input.substr(std::min(at, input.size()), length);
            for (int r = static_cast<int>(random() % 4); r >= 0; --r)
                input.insert(at, piece);
            break;
        }
        default: { // splice in part of another sample
            // The start is drawn below the other sample's size because substr throws when it lies
            // past the end; an empty sample takes 0 instead of a modulo by zero.
            const size_t from = other.empty() ? 0 : random() % other.size();
            input.insert(at, other.substr(from, random() % 40));
        }
        }
    }
    return input;
}

// Gives 0 to maxSize - 1 characters, so maxSize must not be 0. About a third are arbitrary bytes
// and the rest are first characters of tokens, which keeps the text dense in syntax.
std::string randomBytes(Random& random, size_t maxSize)
{
    std::string out(random() % maxSize, '\0');
    for (char& c : out)
        c = random() % 3 == 0 ? static_cast<char>(random()) : Tokens[random() % std::size(Tokens)][0];
    return out;
}

template<size_t N>
std::string input(Random& random, const char* const (&samples)[N], int iteration, size_t maxRandom)
{
    // Every fourth iteration uses raw bytes, 12500 of the 50000 in each test; the others mutate a
    // sample, possibly splicing it with itself.
    if (iteration % 4 == 0)
        return randomBytes(random, maxRandom);
    return mutate(samples[random() % N], random, samples[random() % N]);
}

// Walks the tree with its own stack, so deep nesting can't exhaust the call stack. For each child
// it checks that the parent link leads back to the node holding it and that the previous sibling
// is its left neighbour, or null for the first. Text nodes must not be empty unless they are
// expressions.
void checkTree(const HtmlNodePtr& root)
{
    std::vector<HtmlNode*> stack{root.get()};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < node->children.size(); ++i) {
            HtmlNode* child = node->children[i].get();
            ASSERT_EQ(child->parent.lock().get(), node);
            ASSERT_EQ(child->previousSibling.lock().get(), i ? node->children[i - 1].get() : nullptr);
            if (child->isText() && !child->isExpression) {
                ASSERT_FALSE(child->text.empty());
            }
            stack.push_back(child);
        }
    }
}

// Parsed once on first use and shared by the selector and CSS tests, which only query it. The
// first sample supplies the element with id "main" that the selector test needs.
const HtmlNodePtr& fixedDocument()
{
    static const HtmlNodePtr document = HtmlParser::parse(HtmlSamples[0] + std::string(HtmlSamples[1]) + HtmlSamples[2]);
    return document;
}

TEST(FuzzHtml, ParserOnRandomAndMutatedInput)
{
    Random random(0x5eed4854);
    for (int i = 0; i < 50000; ++i) {
        const std::string html = input(random, HtmlSamples, i, 400);
        const HtmlNodePtr root = HtmlParser::parse(html);
        ASSERT_EQ(root->tag, "root");
        checkTree(root);
        // A failed ASSERT inside checkTree returns only from checkTree, so the loop has to stop
        // here itself.
        if (HasFatalFailure())
            return;
        // serialising and parsing again never fails either
        const std::string printed = root->outerHTML();
        HtmlParser::parse(printed);
        root->textContent();
        root->querySelectorAll("*, :nodes, p:has(b)");
        HtmlParser::decodeEntities(html);
    }
}

TEST(FuzzHtml, CssParserOnRandomAndMutatedInput)
{
    Random random(0x5eed0c55);
    const HtmlNodePtr& document = fixedDocument();
    for (int i = 0; i < 50000; ++i) {
        const css::StyleSheet sheet = css::parse(input(random, CssSamples, i, 300));
        for (size_t r = 0; r < sheet.rules.size(); ++r) {
            const css::Rule& rule = sheet.rules[r];
            // Order numbers must match positions in the list, without gaps, even when malformed
            // rules were skipped.
            ASSERT_EQ(rule.order, static_cast<int32_t>(r));
            ASSERT_EQ(rule.selectors.size(), rule.states.size());
            // Joins the rule's selectors back into one comma-separated list; none is empty, so the
            // list has no blank entries of its own.
            std::string list;
            for (const std::string& selector : rule.selectors) {
                ASSERT_FALSE(selector.empty());
                list += (list.empty() ? "" : ",") + selector;
            }
            document->querySelectorAll(list); // as the cascade does with a rule
        }
    }
}

TEST(FuzzHtml, SelectorTextOnRandomAndMutatedInput)
{
    Random random(0x5eed5e1c);
    const HtmlNodePtr& document = fixedDocument();
    const HtmlNodePtr inner = HtmlNode::getElementById(*document, "main");
    ASSERT_TRUE(inner);
    for (int i = 0; i < 50000; ++i) {
        const std::string selector = input(random, SelectorSamples, i, 60);
        const std::vector<HtmlNodePtr> all = document->querySelectorAll(selector);
        const HtmlNodePtr first = document->querySelector(selector);
        // querySelector must agree with the first entry of querySelectorAll, and be null when that
        // list is empty.
        ASSERT_EQ(first, all.empty() ? nullptr : all.front()) << selector;
        // The node the query starts from is never among its own results.
        for (const HtmlNodePtr& node : all)
            ASSERT_NE(node, document);
        // The same selector from a node inside the tree, where ancestors lie outside the starting
        // point; only completing matters, as with the calls below.
        inner->querySelectorAll(selector);
        css::matchNth(static_cast<int64_t>(random() % 10), selector);
        std::vector<css::PseudoState> states;
        css::detail::collectStates(selector, false, states);
        css::detail::baseSelector(selector);
    }
}

TEST(FuzzHtml, HandPickedHostileInputs)
{
    // Builds long runs of one piece. Leaving out the closing run in some calls below tests
    // unclosed nesting as well as balanced nesting.
    const auto repeat = [](const std::string& piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    const HtmlNodePtr& document = fixedDocument();
    // deep nesting in every grammar
    HtmlParser::parse(repeat("<a>", 50000) + repeat("<!--", 10) + repeat("{{", 1000) + repeat("&#", 1000));
    HtmlParser::parse(repeat("<p x='", 10000));
    css::parse(repeat("@m{", 50000));
    css::parse(repeat("a{", 50000) + repeat("}", 50000));
    css::parse(repeat("a:not(", 20000) + "b" + repeat(")", 20000) + "{x:1}");
    // Each backslash escapes the quote after it, so the string opened by the first quote never
    // closes.
    css::parse(repeat("'\\", 50000));
    const std::string nested = repeat(":not(", 20000) + "a" + repeat(")", 20000);
    document->querySelectorAll(nested);
    css::detail::baseSelector(repeat(":is(", 20000));
    std::vector<css::PseudoState> states;
    css::detail::collectStates(repeat(":not(", 20000), false, states);
    // A chain of 100000 descendant steps, far deeper than the document, which a matcher recursing
    // per step would have to survive.
    document->querySelectorAll(repeat("* ", 100000));
    document->querySelectorAll(repeat("[", 10000) + repeat("(", 10000));
    document->querySelectorAll(repeat(",", 100000));
    // Spaces around the sign and an uppercase N are accepted: position 4 fits 2n+0 with n = 2.
    EXPECT_TRUE(css::matchNth(4, "  +2N  +  0  "));
    SUCCEED();
}

} // namespace
