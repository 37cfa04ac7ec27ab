/*
 * Checks the CSS parser on literal inputs whose results are known exactly, from whole sheets down
 * to single selectors. Sheets go through css::parse, and the rules that come back are compared by
 * selectors, pseudo-states, declarations and order number. The css::detail helpers, which cut
 * selector lists and separate a selector's base from its pseudo-states, are also called directly.
 * The larger tests walk tables of cases and print the input text on failure, which tells the row.
 * The tests share no state and can run in any order.
 */
#include <string>

#include <gtest/gtest.h>

#include "html/cssparser.h"

namespace {

using css::Declaration;
using css::PseudoState;

// Flattens the sheet in rule order, so the declaration table can compare one list without caring
// which rule each entry came from.
std::vector<Declaration> allDeclarations(const css::StyleSheet& sheet)
{
    std::vector<Declaration> out;
    for (const css::Rule& rule : sheet.rules)
        out.insert(out.end(), rule.declarations.begin(), rule.declarations.end());
    return out;
}

TEST(CssParser, RulesSelectorsAndOrder)
{
    EXPECT_TRUE(css::parse("").rules.empty());
    EXPECT_TRUE(css::parse(" \n/* only */ \t").rules.empty());

    const css::StyleSheet one = css::parse("a { color: red }");
    ASSERT_EQ(one.rules.size(), 1u);
    EXPECT_EQ(one.rules[0].selectors, std::vector<std::string>{"a"});
    // States run parallel to selectors: one inner list per selector, empty when the selector has
    // no pseudo-state.
    EXPECT_EQ(one.rules[0].states, std::vector<std::vector<PseudoState>>{{}});
    EXPECT_EQ(one.rules[0].declarations, (std::vector<Declaration>{{"color", "red", false}}));
    EXPECT_EQ(one.rules[0].order, 0);

    // The property name is lowercased while the value "Red" and the selector "A" keep their case;
    // !IMPORTANT matches in either case and leaves the value as a flag.
    const css::StyleSheet list = css::parse("A, b:hover { Color : Red !IMPORTANT ; }");
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(list.rules[0].selectors, (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(list.rules[0].states, (std::vector<std::vector<PseudoState>>{{}, {{"hover", false}}}));
    EXPECT_EQ(list.rules[0].declarations, (std::vector<Declaration>{{"color", "Red", true}}));

    // Rules inside nested at-rule blocks join the same flat list in source order, so a, c and b
    // are numbered 0, 1 and 2.
    const css::StyleSheet media = css::parse("@media screen { a { x: 1 } @supports (x) { c { z: 3 } } } b { y: 2 }");
    ASSERT_EQ(media.rules.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(media.rules[i].order, i);
    EXPECT_EQ(media.rules[1].selectors, std::vector<std::string>{"c"});

    // Keyframe steps come out as ordinary rules with "from" and "50%" as their selectors.
    const css::StyleSheet keyframes = css::parse("@keyframes k { from { o: 0 } 50% { o: 1 } }");
    ASSERT_EQ(keyframes.rules.size(), 2u);
    EXPECT_EQ(keyframes.rules[1].selectors, std::vector<std::string>{"50%"});

    EXPECT_EQ(css::parse("@import url(a.css); a { x: 1 }").rules.size(), 1u);
    // Without a semicolon the at-rule runs on through the first block, which takes the rule for a
    // with it; b then gets number 0.
    const css::StyleSheet charset = css::parse("@charset utf-8 a { y: 2 } b { z: 3 }");
    ASSERT_EQ(charset.rules.size(), 1u);
    EXPECT_EQ(charset.rules[0].selectors, std::vector<std::string>{"b"});
    EXPECT_EQ(charset.rules[0].order, 0);

    // no selector: no rule and no number; an empty block is a rule
    const css::StyleSheet skipped = css::parse("{ x: 1 } a {} , { y: 1 }");
    ASSERT_EQ(skipped.rules.size(), 1u);
    EXPECT_EQ(skipped.rules[0].order, 0);
    EXPECT_TRUE(skipped.rules[0].declarations.empty());

    // stray text stays in front of the selector; an unfinished rule ends the sheet
    const css::StyleSheet stray = css::parse("x; a { v: 1 } b");
    ASSERT_EQ(stray.rules.size(), 1u);
    EXPECT_EQ(stray.rules[0].selectors, std::vector<std::string>{"x; a"});
    // A missing closing brace at the end of the sheet still yields the inner rule, but an at-rule
    // that never opens a block yields nothing.
    EXPECT_EQ(css::parse("@media { a { x: 1 }").rules.size(), 1u);
    EXPECT_TRUE(css::parse("@media screen").rules.empty());
}

TEST(CssParser, Declarations)
{
    const struct
    {
        const char* css;
        std::vector<Declaration> expected;
    } cases[] = {
        {"a { x: 1", {{"x", "1", false}}},
        {"a{x:1} /* note", {{"x", "1", false}}},
        {"a { x: url('a;b'); y: f(1;2) }", {{"x", "url('a;b')", false}, {"y", "f(1;2)", false}}},
        {"a { ;; x: 1 ; : 2 ; y }", {{"x", "1", false}}},
        {"a { --accent: blue; --color: red }", {{"accent", "blue", false}, {"color", "red", false}}},
        {"a { b { c: d } e: f; g: h }", {{"g", "h", false}}},
        {"a { color: }", {{"color", "", false}}},
        {"a { c: red ! important; d: x!important; e: !important }",
         {{"c", "red ! important", false}, {"d", "x", true}, {"e", "", true}}},
        {"a { c: 'x\\';y'; d: [a;b] {c;d}; e: 1; e: 2 }",
         {{"c", "'x\\';y'", false}, {"d", "[a;b] {c;d}", false}, {"e", "1", false}, {"e", "2", false}}},
        {"a { x/*c*/: 1/*;*/2 }", {{"x", "12", false}}},
        {"a { content: \"}\"; y: 1 }", {{"content", "\"}\"", false}, {"y", "1", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allDeclarations(css::parse(c.css)), c.expected) << c.css;
}

TEST(CssParser, HostileNestingStaysBounded)
{
    // Thousands of nested block at-rules: the deep ones are skipped, nothing recurses deeply.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "@m{";
    text += "a{x:1}";
    // The innermost rule is lost at 20000 levels but kept at 10 below, so the depth limit must lie
    // between the two.
    EXPECT_TRUE(css::parse(text).rules.empty());
    std::string shallow;
    for (int i = 0; i < 10; ++i)
        shallow += "@m{";
    EXPECT_EQ(css::parse(shallow + "a{x:1}").rules.size(), 1u);
}

TEST(CssRuleSelectors, SplitRuleSelectors)
{
    // Only commas outside brackets, braces and quotes separate selectors; empty pieces are
    // dropped.
    const struct
    {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"a, b", {"a", "b"}},
        {"a:is(b, c)", {"a:is(b, c)"}},
        {"[title='x,y']", {"[title='x,y']"}},
        {"a[x='1,2'], p", {"a[x='1,2']", "p"}},
        {" , a ,, ", {"a"}},
        {"a{b,c}, d", {"a{b,c}", "d"}},
        {"'a\\',b', c", {"'a\\',b'", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(css::detail::splitRuleSelectors(c.text), c.expected) << c.text;
}

TEST(CssRuleSelectors, BaseSelectorsAndStates)
{
    // The base keeps what can be matched against the tree alone, and states such as hover move to
    // the list. A state under :not is recorded as negated, even through a nested :is, and a
    // selector left with nothing becomes "*".
    const struct
    {
        const char* selector;
        const char* base;
        std::vector<PseudoState> states;
    } cases[] = {
        {"a:hover", "a", {{"hover", false}}},
        {"A:HOVER", "A", {{"hover", false}}},
        {":focus", "*", {{"focus", false}}},
        {"li:nth-child(2n+1):hover", "li:nth-child(2n+1)", {{"hover", false}}},
        {":NTH-CHILD(2N)", ":nth-child(2N)", {}},
        {"a:not(:disabled)", "a", {{"disabled", true}}},
        {"a:not(.x:checked)", "a:not(.x)", {{"checked", true}}},
        {":is(a:hover, b)", ":is(a,b)", {{"hover", false}}},
        {":where(*, .c)", ":where(.c)", {}},
        {"a:first-child:visited", "a:first-child", {}},
        {"a:visited", "a", {}},
        {"input[value=':hover']", "input[value=':hover']", {}},
        {"a:hover:hover", "a", {{"hover", false}, {"hover", false}}},
        {"a:not(:is(b:focus)):active", "a:not(:is(b))", {{"focus", true}, {"active", false}}},
        {"p::before:hover", "p", {{"hover", false}}},
        {"a:lang(en) b:empty", "a b:empty", {}},
        {"a:nth-child(2", "a:nth-child(2)", {}},
        {"a[x='1]", "a[x='1]", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(css::detail::baseSelector(c.selector), c.base) << c.selector;
        std::vector<PseudoState> states;
        css::detail::collectStates(c.selector, false, states);
        EXPECT_EQ(states, c.states) << c.selector;
    }
    // In a list, entries whose base is just "*" fall away beside the others: of four entries only
    // a and b remain.
    EXPECT_EQ(css::detail::baseSelectorList("a:hover, *, :focus, b"), "a,b");
}

} // namespace
