/*
 * Feeds short QXML texts to QXMLDocument::parse and checks the tree, the exact error text or the
 * log. parseText returns the document, parseError turns a QXMLException into its message, and
 * loggedWhile collects what the logger gained during a call, because variable problems are logged
 * and do not stop the parse. The tests go from one line to nesting, lists, blocks and errors, then
 * to variables, where a "&name" node defines a value and a "$name" value refers to it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/qxmlvariables.h"

namespace {

// scope holds variables given from outside, which the text may use or shadow. The source name is
// the same throughout, so node positions read "test.qxml:" and a line number.
QXMLDocumentPtr parseText(const std::string& text, const QXMLVariables& scope = {})
{
    std::istringstream in(text);
    return QXMLDocument::parse(in, "test.qxml", scope);
}

std::string parseError(const std::string& text, const std::string& source = "test.qxml")
{
    std::istringstream in(text);
    try {
        QXMLDocument::parse(in, source);
    } catch (const QXMLException& e) {
        return e.what();
    }
    // A text that parses gives this marker, so a wrongly accepted input fails with a readable
    // difference and not with an empty string.
    return "(no error)";
}

// The error texts logged while running f.
template<typename F>
std::vector<std::string> loggedWhile(F&& f)
{
    const size_t before = g_logger.getHistory().size();
    f();
    std::vector<std::string> lines;
    const auto& history = g_logger.getHistory();
    // If the history is shorter after f than before, the loop starts at its present end, which
    // gives an empty list and no index out of range.
    for (size_t i = before < history.size() ? before : history.size(); i < history.size(); ++i)
        lines.push_back(history[i].text);
    return lines;
}

bool containsLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines) {
        if (l.find(text) != std::string::npos)
            return true;
    }
    return false;
}

struct LineCase
{
    const char* text;
    const char* tag;
    const char* rawValue;
    bool unique;
    bool null;
};

class SingleLine : public testing::TestWithParam<LineCase>
{};

TEST_P(SingleLine, ReadsTagValueAndFlags)
{
    const LineCase& c = GetParam();
    const QXMLDocumentPtr doc = parseText(c.text);
    // Counts with allChildren because a null node, as in "key: ~", would be missing from
    // children(), and front() below needs one to exist.
    ASSERT_EQ(doc->allChildren().size(), 1u) << c.text;
    const QXMLNodePtr node = doc->allChildren().front();
    EXPECT_EQ(node->tag(), c.tag) << c.text;
    EXPECT_EQ(node->rawValue(), c.rawValue) << c.text;
    EXPECT_EQ(node->isUnique(), c.unique) << c.text;
    EXPECT_EQ(node->isNull(), c.null) << c.text;
}

// The first colon splits key from value, and its presence makes the node unique even if the value
// is empty. In an address with "//" after the scheme, the colons of scheme and port are passed
// over and the one followed by a blank, a tab or the line's end splits; "http:/x: y" has one slash
// and splits at once. A list item keeps its whole text as value, but a colon in it still sets the
// flag.
INSTANTIATE_TEST_SUITE_P(
    Syntax, SingleLine,
    testing::Values(
        LineCase{"key: value", "key", "value", true, false},
        LineCase{"key:value", "key", "value", true, false},
        LineCase{"key  :   spaced value  \t\r", "key", "spaced value", true, false},
        LineCase{"key: a:b: c", "key", "a:b: c", true, false},
        LineCase{"key:", "key", "", true, false},
        LineCase{"key", "key", "", false, false},
        LineCase{"key: \"quoted \\\"x\\\"\"", "key", "\"quoted \\\"x\\\"\"", true, false},
        LineCase{"key: ~", "key", "", true, true},
        LineCase{"key: ~x", "key", "~x", true, false},
        LineCase{"- item", "", "item", false, false},
        LineCase{"-item", "", "item", false, false},
        LineCase{"- key: value", "", "key: value", true, false},
        LineCase{"- ~", "", "", false, true},
        LineCase{"http://host:8080/path: value", "http://host:8080/path", "value", true, false},
        LineCase{"https://host:8080/path:", "https://host:8080/path", "", true, false},
        LineCase{"http://host:8080/path:\tv", "http://host:8080/path", "v", true, false},
        LineCase{"http://host:8080/path", "http://host:8080/path", "", false, false},
        LineCase{"http:/x: y", "http", "/x: y", true, false},
        LineCase{"&var: $other", "&var", "$other", true, false}));

TEST(QXMLParse, TrailingBlanksAndCarriageReturnsAreTrimmed)
{
    const QXMLDocumentPtr doc = parseText("a: 1 \t\r\nb: two\r\n");
    ASSERT_EQ(doc->allChildren().size(), 2u);
    EXPECT_EQ(doc->at("a")->rawValue(), "1");
    EXPECT_EQ(doc->at("b")->rawValue(), "two");
}

TEST(QXMLParse, NestingFollowsIndentation)
{
    const QXMLDocumentPtr doc = parseText("root:\n"
                                          "  child:\n"
                                          "    leaf: 1\n"
                                          "  // a comment between\n"
                                          "      # deeper comment\n"
                                          "  other: 2\n"
                                          "top: 3\n");
    ASSERT_EQ(doc->children().size(), 2u);
    const QXMLNodePtr root = doc->at("root");
    ASSERT_EQ(root->children().size(), 2u);
    EXPECT_EQ(root->at("child")->at("leaf")->rawValue(), "1");
    EXPECT_EQ(root->at("other")->rawValue(), "2");
    EXPECT_EQ(doc->at("top")->rawValue(), "3");
    EXPECT_EQ(root->at("child")->at("leaf")->source(), "test.qxml:3");
    EXPECT_EQ(doc->at("top")->source(), "test.qxml:7");
    EXPECT_EQ(doc->source(), "test.qxml");
}

TEST(QXMLParse, ReturningSeveralLevelsAtOnce)
{
    // Depth falls from 3 to 0 in one step, so the parser has to find the parent several levels up
    // and not just one.
    const QXMLDocumentPtr doc = parseText("a\n  b\n    c\n      d\ne\n");
    ASSERT_EQ(doc->children().size(), 2u);
    EXPECT_TRUE(doc->at("a")->at("b")->at("c")->get("d"));
    EXPECT_TRUE(doc->get("e"));
}

TEST(QXMLParse, RepeatedKeys)
{
    // Bare keys are not unique and both stay; keys with a colon replace each other.
    const QXMLDocumentPtr bare = parseText("a\na\n");
    EXPECT_EQ(bare->children().size(), 2u);
    const QXMLDocumentPtr keyed = parseText("a: 1\nb: 2\na: 3\n");
    ASSERT_EQ(keyed->children().size(), 2u);
    EXPECT_EQ(keyed->children()[0]->tag(), "a");
    EXPECT_EQ(keyed->children()[0]->rawValue(), "3");
    EXPECT_EQ(keyed->children()[1]->tag(), "b");
    // The later key is added before its children are read, so it replaces the
    // earlier subtree instead of merging with it.
    const QXMLDocumentPtr merged = parseText("s:\n  x: 1\n  y: 2\ns:\n  y: 3\n  z: 4\n");
    ASSERT_EQ(merged->children().size(), 1u);
    const QXMLNodePtr s = merged->at("s");
    ASSERT_EQ(s->children().size(), 2u);
    EXPECT_FALSE(s->get("x"));
    EXPECT_EQ(s->at("y")->rawValue(), "3");
    EXPECT_EQ(s->at("z")->rawValue(), "4");
    EXPECT_EQ(s->source(), "test.qxml:4");
}

TEST(QXMLParse, InlineLists)
{
    // Empty pieces are dropped before trimming: ",," adds no item, while the two blanks in "[ , ]"
    // are pieces of their own and become two empty items.
    const QXMLDocumentPtr doc = parseText("a: [x, y ,,z]\nb: [ , ]\nc: []\nd: [solo]\n");
    auto values = [](const QXMLNodePtr& n) {
        std::vector<std::string> v;
        for (const auto& c : n->children()) {
            EXPECT_TRUE(c->tag().empty());
            EXPECT_FALSE(c->isUnique());
            v.push_back(c->rawValue());
        }
        return v;
    };
    EXPECT_EQ(values(doc->at("a")), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(values(doc->at("b")), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(values(doc->at("c")).empty());
    EXPECT_EQ(values(doc->at("d")), (std::vector<std::string>{"solo"}));
    EXPECT_FALSE(doc->at("a")->hasValue());
}

TEST(QXMLParse, NullNodesAreSkippedByLookups)
{
    const QXMLDocumentPtr doc = parseText("a: ~\na\nlist:\n  - ~\n  - x\n");
    // "a: ~" is unique, so the bare "a" replaced it.
    ASSERT_EQ(doc->allChildren().size(), 2u);
    const QXMLNodePtr list = doc->at("list");
    EXPECT_EQ(list->allChildren().size(), 2u);
    ASSERT_EQ(list->children().size(), 1u);
    EXPECT_EQ(list->children()[0]->rawValue(), "x");
    const QXMLDocumentPtr onlyNull = parseText("n: ~\n");
    EXPECT_FALSE(onlyNull->get("n"));
    // hasChildren goes by the same rule as the lookups: a lone null child counts as none, although
    // allChildren holds it.
    EXPECT_FALSE(onlyNull->hasChildren());
    EXPECT_EQ(onlyNull->allChildren().size(), 1u);
}

struct BlockCase
{
    const char* name;
    const char* text;
    const char* value;
};

class Blocks : public testing::TestWithParam<BlockCase>
{};

TEST_P(Blocks, ReadValue)
{
    const BlockCase& c = GetParam();
    const QXMLDocumentPtr doc = parseText(c.text);
    ASSERT_TRUE(doc->get("a")) << c.name;
    EXPECT_EQ(doc->at("a")->rawValue(), c.value) << c.name;
}

// "|" ends the value with one line feed, "|-" with none, and "|+" keeps those of the trailing
// empty lines as well: "two" followed by two empty lines gives three. Indentation beyond the
// block's two blanks belongs to the value, tabs included. An empty "|" block still gives its line
// feed, and "|+" supplies one that is missing at the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Blocks,
    testing::Values(BlockCase{"clip", "a: |\n  one\n  two\n\n\nb: 1\n", "one\ntwo\n"},
                    BlockCase{"strip", "a: |-\n  one\n  two\n\nb: 1\n", "one\ntwo"},
                    BlockCase{"keep", "a: |+\n  one\n  two\n\n\nb: 1\n", "one\ntwo\n\n\n"},
                    BlockCase{"inner blank line", "a: |-\n  one\n\n  two\n", "one\n\ntwo"},
                    BlockCase{"deeper indent kept", "a: |-\n  one\n    two\n   three\n", "one\n  two\n three"},
                    BlockCase{"tab deeper than the block", "a: |-\n  \tx\n", "\tx"},
                    BlockCase{"clip, next line not deeper", "a: |\nb: 1\n", "\n"},
                    BlockCase{"strip, next line not deeper", "a: |-\nb: 1\n", ""},
                    BlockCase{"clip at end of file", "a: |", "\n"},
                    BlockCase{"clip at end of file with line feed", "a: |\n", "\n"},
                    BlockCase{"strip at end of file", "a: |-\n", ""},
                    BlockCase{"keep at end of file", "a: |+\n  x\n", "x\n"},
                    BlockCase{"keep, last line without line feed", "a: |+\n  x", "x\n"}),
    [](const testing::TestParamInfo<BlockCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so the rest is replaced; the
        // cast keeps isalnum from getting a negative char, which is undefined. Case names must
        // stay different after this.
        for (char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(QXMLParse, BlocksInsideNodesAndAsLists)
{
    const QXMLDocumentPtr nested = parseText("s:\n  a: |-\n    x\n    y\n  b: 2\n");
    EXPECT_EQ(nested->at("s")->at("a")->rawValue(), "x\ny");
    EXPECT_EQ(nested->at("s")->at("b")->rawValue(), "2");
    // The rules for lists and null apply to a value assembled from a block.
    const QXMLDocumentPtr list = parseText("a: |-\n  [x, y]\nn: |-\n  ~\n");
    EXPECT_EQ(list->at("a")->children().size(), 2u);
    // Taken by index, since get would pass over the null node.
    EXPECT_TRUE(list->allChildren()[1]->isNull());
    // The line after a block is parsed normally and counted right.
    const QXMLDocumentPtr after = parseText("a: |\n  x\nb: 1\n");
    EXPECT_EQ(after->at("b")->source(), "test.qxml:3");
}

TEST(QXMLParse, EmptyInput)
{
    EXPECT_EQ(parseError(""), "QXML error in 'test.qxml': cannot read from input stream");
    EXPECT_EQ(parseError("", ""), "QXML error: cannot read from input stream");
    const QXMLDocumentPtr doc = parseText("\n");
    EXPECT_TRUE(doc->allChildren().empty());
    // Three blanks would be a wrong indentation in front of a node or a comment, but a line of
    // nothing else is not refused for it.
    EXPECT_TRUE(parseText("// only a comment\n\n   \n")->allChildren().empty());
}

struct ErrorCase
{
    const char* text;
    const char* message;
};

class Errors : public testing::TestWithParam<ErrorCase>
{};

TEST_P(Errors, ExactTextWithLine)
{
    EXPECT_EQ(parseError(GetParam().text), GetParam().message);
}

// Tabs are refused in the indentation, even after blanks, and blanks must come in twos, for
// comments too. "c" sits two levels below "b" and so skips one, which is an invalid depth, while a
// first node at depth 1 has no parent at all and is an orphan. A comment is no parent either.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Errors,
    testing::Values(
        ErrorCase{"a:\n\tb: 1\n", "QXML error in 'test.qxml' at line 2: indentation with tabs are not allowed"},
        ErrorCase{"a:\n  \tb: 1\n", "QXML error in 'test.qxml' at line 2: indentation with tabs are not allowed"},
        ErrorCase{"a:\n   b: 1\n", "QXML error in 'test.qxml' at line 2: must indent every 2 spaces"},
        ErrorCase{"a:\n  b:\n   # odd comment\n", "QXML error in 'test.qxml' at line 3: must indent every 2 spaces"},
        ErrorCase{"a:\nb:\n    c: 1\n",
                  "QXML error in 'test.qxml' at line 3: invalid indentation depth, are you indenting correctly?"},
        ErrorCase{"  a: 1\n", "QXML error in 'test.qxml' at line 1: orphaned node detected (indentation error?): 'a'"},
        ErrorCase{"// c\n  - x\n", "QXML error in 'test.qxml' at line 2: orphaned node detected (indentation error?): ''"},
        // The orphan is reported once its block has been read.
        ErrorCase{"  a: |\n    x\n    y\n",
                  "QXML error in 'test.qxml' at line 3: orphaned node detected (indentation error?): 'a'"},
        // A shallower line inside a block is checked like any other.
        ErrorCase{"a:\n  b: |\n     x\n x\n", "QXML error in 'test.qxml' at line 4: must indent every 2 spaces"}));

TEST(QXMLParse, ErrorWithoutSourceHasNoPosition)
{
    EXPECT_EQ(parseError("a:\n   b\n", ""), "QXML error: must indent every 2 spaces");
}

TEST(QXMLParse, MalformedInputFailsCleanly)
{
    // Binary junk, very long lines and deep nesting either parse or throw QXMLException.
    std::string junk;
    // 7919 is odd, so each run of 256 steps yields all 256 byte values, among them zero, tab and
    // line feed.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    std::string deep;
    // Line d has 2 * d blanks, which makes each node the child of the one before and gives the 500
    // levels counted below.
    for (int d = 0; d < 500; ++d)
        deep += std::string(static_cast<size_t>(2 * d), ' ') + "n" + std::to_string(d) + ":\n";
    for (const std::string& text : {junk, std::string(100000, ':'), std::string("a: [[[,,,]]]\n"), deep,
                                    std::string("a: |\n") + std::string(50000, ' ') + "x\n"}) {
        try {
            std::istringstream in(text);
            QXMLDocument::parse(in, "junk");
        } catch (const QXMLException&) {
        }
    }
    const QXMLDocumentPtr doc = parseText(deep);
    QXMLNodePtr n = doc;
    int levels = 0;
    while (n->hasChildren()) {
        n = n->children().front();
        ++levels;
    }
    EXPECT_EQ(levels, 500);
}

// Variables

TEST(QXMLVariables, ForwardUseAndDefinitions)
{
    // A value may refer to a sibling defined later. "$&c" and "$ c" name the same variable as
    // "$c", while "not $c" stays as it is because the reference is not at the start.
    const QXMLDocumentPtr doc = parseText("before: $c\n"
                                          "&c: \"red\"\n"
                                          "after: $&c\n"
                                          "spaced: $ c \n"
                                          "text: not $c\n");
    EXPECT_EQ(doc->at("before")->rawValue(), "red");
    EXPECT_EQ(doc->at("after")->rawValue(), "red");
    EXPECT_EQ(doc->at("spaced")->rawValue(), "red");
    EXPECT_EQ(doc->at("text")->rawValue(), "not $c");
    EXPECT_TRUE(doc->at("&c")->isUnique());
    ASSERT_TRUE(doc->globalVariables().contains("c"));
    EXPECT_EQ(doc->globalVariables().at("c"), "red");
}

TEST(QXMLVariables, ShadowingAndScopes)
{
    // The nearest definition wins: "b" and "deeper" see the one in "inner", "sibling" is outside
    // it and gets "outer", and the given "v" loses to the one in the document.
    const QXMLDocumentPtr doc = parseText("&v: outer\n"
                                          "a: $v\n"
                                          "inner:\n"
                                          "  &v: 'inner'\n"
                                          "  b: $v\n"
                                          "  deeper:\n"
                                          "    c: $v\n"
                                          "sibling:\n"
                                          "  d: $v\n",
                                          {{"v", "given"}, {"g", "global"}});
    EXPECT_EQ(doc->at("a")->rawValue(), "outer");
    EXPECT_EQ(doc->at("inner")->at("b")->rawValue(), "inner");
    EXPECT_EQ(doc->at("inner")->at("deeper")->at("c")->rawValue(), "inner");
    EXPECT_EQ(doc->at("sibling")->at("d")->rawValue(), "outer");
    // Inner definitions do not reach the document's table.
    EXPECT_EQ(doc->globalVariables().size(), 1u);
    EXPECT_EQ(doc->globalVariables().at("v"), "outer");
    const QXMLDocumentPtr given = parseText("x: $g\n", {{"g", "global"}});
    EXPECT_EQ(given->at("x")->rawValue(), "global");
}

TEST(QXMLVariables, ChainsResolveAndLoopsAreRefused)
{
    const QXMLDocumentPtr doc = parseText("&base: 5\n&alias: $base\nx: $alias\n");
    EXPECT_EQ(doc->at("x")->rawValue(), "5");
    EXPECT_EQ(doc->globalVariables().at("alias"), "5");

    QXMLDocumentPtr self;
    // While "&a: $a" is read, a is not yet defined, hence "Undefined"; by the time "b" is
    // resolved, a holds "$a" and refers to itself, hence "Circular". "b" keeps its reference.
    const auto selfLog = loggedWhile([&] { self = parseText("&a: $a\nb: $a\n"); });
    EXPECT_TRUE(containsLine(selfLog, "Undefined QXML variable: a"));
    EXPECT_TRUE(containsLine(selfLog, "Circular QXML variable reference: a"));
    EXPECT_EQ(self->at("b")->rawValue(), "$a");

    QXMLDocumentPtr loop;
    const auto loopLog = loggedWhile([&] { loop = parseText("x: $a\ny: $b\n&a: $b\n&b: $a\n"); });
    EXPECT_TRUE(containsLine(loopLog, "Circular QXML variable reference:"));
    EXPECT_EQ(loop->at("x")->rawValue(), "$a");
    EXPECT_EQ(loop->at("y")->rawValue(), "$b");
}

TEST(QXMLVariables, LongChainsResolveWithoutDeepRecursion)
{
    // Long enough that following the chain with one nested call per link would risk running out of
    // stack.
    constexpr int Links = 50000;
    // Given scope: v<i> refers to v<i-1>, v0 is the value.
    QXMLVariables scope{{"v0", "'end'"}};
    for (int i = 1; i <= Links; ++i)
        scope["v" + std::to_string(i)] = "$v" + std::to_string(i - 1);
    const auto fromScope = parseText("x: $v50000\ny: $v1\n", scope);
    EXPECT_EQ(fromScope->at("x")->rawValue(), "end");
    EXPECT_EQ(fromScope->at("y")->rawValue(), "end");

    // Defined in the document back to front: every definition but the last refers
    // to one not yet defined, so the sibling's reference walks the whole chain.
    std::string backToFront;
    for (int i = Links; i >= 1; --i)
        backToFront += "&v" + std::to_string(i) + ": $v" + std::to_string(i - 1) + "\n";
    backToFront += "&v0: end\nx: $v50000\n";
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal); // one "Undefined" line per link
    const QXMLDocumentPtr doc = parseText(backToFront);
    // The level has to be back before the last part, where loggedWhile waits for an error that the
    // raised level would hold back.
    g_logger.setLevel(level);
    EXPECT_EQ(doc->at("x")->rawValue(), "end");
    // Definitions that stayed unresolved while they were read are no globals.
    EXPECT_EQ(doc->globalVariables().size(), 1u);

    // A cycle through every link still ends with its error, the value kept.
    scope["v0"] = "$v50000";
    QXMLDocumentPtr cycle;
    // Starting at v20000 the walk goes down to v0, jumps to v50000 and comes back to v20000, the
    // name the error gives.
    const auto log = loggedWhile([&] { cycle = parseText("x: $v20000\n", scope); });
    EXPECT_TRUE(containsLine(log, "Circular QXML variable reference: v20000"));
    EXPECT_EQ(cycle->at("x")->rawValue(), "$v20000");
}

TEST(QXMLVariables, ProblemsAreLoggedAndValuesKept)
{
    QXMLDocumentPtr doc;
    // "&" and "& " have nothing after the sign, so they define no variable, and "$" alone names
    // none and is left as it is.
    const auto log = loggedWhile([&] { doc = parseText("a: $missing\n&: 1\n& : 2\nb: $\n"); });
    EXPECT_TRUE(containsLine(log, "Undefined QXML variable: missing"));
    EXPECT_TRUE(containsLine(log, "Malformed QXML variable: &"));
    EXPECT_EQ(doc->at("a")->rawValue(), "$missing");
    EXPECT_EQ(doc->at("b")->rawValue(), "$");

    // A bare "&x" and a valued one are both kept by the parser; both define x at top level.
    QXMLDocumentPtr twice;
    const auto overrideLog = loggedWhile([&] { twice = parseText("&x\n&x\n"); });
    EXPECT_TRUE(containsLine(overrideLog, "Overriding global QXML variable: x"));
}

TEST(QXMLVariables, AppliedToBuiltTrees)
{
    QXMLNodePtr root = QXMLNode::create();
    QXMLNodePtr def = QXMLNode::create();
    def->setTag("&w");
    def->setValue("\"12\"");
    QXMLNodePtr use = QXMLNode::create();
    use->setTag("width");
    use->setValue("$w");
    QXMLNodePtr global = QXMLNode::create();
    global->setTag("color");
    global->setValue("$accent");
    root->addChild(use);
    root->addChild(def);
    root->addChild(global);
    // The nodes are changed in place, so the pointers kept from building show the results.
    // "accent" comes from the given scope, and the quotes of both kinds are removed.
    applyQXMLVariables(root, {{"accent", "'#ff0000'"}});
    EXPECT_EQ(use->rawValue(), "12");
    EXPECT_EQ(global->rawValue(), "#ff0000");
}

} // namespace
