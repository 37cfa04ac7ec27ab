/*
 * Builds QXML trees by hand, writes them with emit, and checks the exact text, the tree read back
 * from it, or both. makeNode supplies the nodes, reparse sends a document through its text, and
 * expectSameTree walks the original and the copy side by side. The exact texts pin the layout: two
 * blanks per level, a dash for untagged items, "~" for null and a block marker for values with
 * line feeds.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/qxmldocument.h"
#include "core/qxmlemitter.h"

namespace {

// Nodes are unique unless told otherwise, because the flag decides whether an empty value is
// written as "flag:" or as a bare key, and the parser reads those two forms back with the same
// flags.
QXMLNodePtr makeNode(const std::string& tag, const std::string& value = {}, bool unique = true)
{
    QXMLNodePtr node = QXMLNode::create();
    node->setTag(tag);
    node->setValue(value);
    node->setUnique(unique);
    return node;
}

QXMLDocumentPtr reparse(const QXMLDocumentPtr& doc)
{
    std::istringstream in(doc->emit());
    return QXMLDocument::parse(in, "roundtrip");
}

// Same tags, raw values, flags and order, recursively. The unique flag of list
// items is left out: an item whose text holds a colon reads back unique, and the
// flag means nothing for untagged nodes when they are added.
void expectSameTree(const QXMLNodePtr& a, const QXMLNodePtr& b, const std::string& path = "/")
{
    EXPECT_EQ(a->tag(), b->tag()) << path;
    EXPECT_EQ(a->rawValue(), b->rawValue()) << path;
    if (!a->tag().empty()) {
        EXPECT_EQ(a->isUnique(), b->isUnique()) << path;
    }
    EXPECT_EQ(a->isNull(), b->isNull()) << path;
    // Unequal counts end this call here, so the loop below does not index past the end of b's
    // children.
    ASSERT_EQ(a->allChildren().size(), b->allChildren().size()) << path;
    for (size_t i = 0; i < a->allChildren().size(); ++i)
        expectSameTree(a->allChildren()[i], b->allChildren()[i], path + a->tag() + "/" + std::to_string(i) + "/");
}

TEST(QXMLEmit, LinesOfNodes)
{
    const QXMLDocumentPtr doc = QXMLDocument::create();
    // The parser refuses an empty stream but accepts a lone line feed, so even a document without
    // children can be read back.
    EXPECT_EQ(doc->emit(), "\n");

    doc->addChild(makeNode("key", "value"));
    doc->addChild(makeNode("bare", "", false));
    doc->addChild(makeNode("flag", ""));
    QXMLNodePtr nul = makeNode("gone");
    nul->setNull(true);
    doc->addChild(nul);
    QXMLNodePtr list = makeNode("list");
    list->appendValue("one");
    list->appendValue("");
    QXMLNodePtr nullItem = QXMLNode::create();
    nullItem->setNull(true);
    list->addChild(nullItem);
    doc->addChild(list);
    // The raw value holds quotes and a backslash followed by t; emit writes the unquoted value, so
    // the quotes go and a real tab appears.
    doc->addChild(makeNode("quoted", "\"a\\tb\""));
    EXPECT_EQ(doc->emit(), "key: value\n"
                           "bare\n"
                           "flag:\n"
                           "gone: ~\n"
                           "list:\n"
                           "  - one\n"
                           "  -\n"
                           "  - ~\n"
                           "quoted: a\tb\n");
    // A single node is written without a final line feed, which the document adds. At depth 2 the
    // whole node, items included, moves right by four blanks.
    EXPECT_EQ(list->emit(), "list:\n  - one\n  -\n  - ~");
    EXPECT_EQ(QXMLEmitter::emitNode(*list, 2), "    list:\n      - one\n      -\n      - ~");
}

struct BlockCase
{
    const char* value;
    const char* text;
};

class BlockMarkers : public testing::TestWithParam<BlockCase>
{};

TEST_P(BlockMarkers, WriteAndReadBack)
{
    const QXMLDocumentPtr doc = QXMLDocument::create();
    QXMLNodePtr outer = makeNode("outer");
    outer->addChild(makeNode("text", GetParam().value));
    doc->addChild(outer);
    doc->addChild(makeNode("next", "1"));
    EXPECT_EQ(doc->emit(), GetParam().text);
    expectSameTree(doc, reparse(doc));
}

// The marker follows the line feeds at the end of the value: none gives "|-", exactly one gives
// "|", more give "|+". So "a\n\n" becomes "|+" with the line "a" and an empty one. Leading blanks
// of the value come after the block's own four, so "indented" has six before it.
INSTANTIATE_TEST_SUITE_P(Emit, BlockMarkers,
                         testing::Values(BlockCase{"a\nb", "outer:\n  text: |-\n    a\n    b\nnext: 1\n"},
                                         BlockCase{"a\nb\n", "outer:\n  text: |\n    a\n    b\nnext: 1\n"},
                                         BlockCase{"a\n\n", "outer:\n  text: |+\n    a\n    \nnext: 1\n"},
                                         BlockCase{"\n", "outer:\n  text: |\n    \nnext: 1\n"},
                                         BlockCase{"a\n\nb", "outer:\n  text: |-\n    a\n    \n    b\nnext: 1\n"},
                                         BlockCase{"  indented\nx", "outer:\n  text: |-\n      indented\n    x\nnext: 1\n"}));

TEST(QXMLEmit, KeptBlockAtEndOfDocumentReadsBack)
{
    const QXMLDocumentPtr doc = QXMLDocument::create();
    // Three line feeds must come back as three although nothing follows the block; an extra one at
    // the end of the document would be read as part of the value.
    doc->addChild(makeNode("last", "x\n\n\n"));
    expectSameTree(doc, reparse(doc));
}

// A tree as settings documents hold it: unique keys with values, lists of texts,
// nested nodes, null entries, multi-line and special-character values.
QXMLDocumentPtr settingsTree()
{
    QXMLDocumentPtr doc = QXMLDocument::create();
    doc->setTag("doc");
    doc->addChild(makeNode("window-size", "1280 720"));
    doc->addChild(makeNode("fullscreen", "false"));
    doc->addChild(makeNode("motd", "line one\nline two"));
    doc->addChild(makeNode("notes", "trailing\n"));
    doc->addChild(makeNode("url", "https://example.org:8080/login?x=1"));
    doc->addChild(makeNode("https://example.org:8080/path", "address as key"));
    doc->addChild(makeNode("colon", "a: b: c"));
    doc->addChild(makeNode("empty", ""));
    QXMLNodePtr servers = makeNode("servers");
    for (const char* s : {"alpha", "beta:7171", "", "gamma delta"})
        servers->appendValue(s);
    doc->addChild(servers);
    QXMLNodePtr hotkeys = makeNode("hotkeys");
    QXMLNodePtr preset = makeNode("Default");
    preset->addChild(makeNode("F1", "say hello"));
    preset->addChild(makeNode("Ctrl+F2", "use item"));
    QXMLNodePtr removed = makeNode("F3");
    removed->setNull(true);
    preset->addChild(removed);
    QXMLNodePtr group = QXMLNode::create();
    group->addChild(makeNode("name", "a group in a list"));
    preset->addChild(group);
    hotkeys->addChild(preset);
    hotkeys->addChild(makeNode("bare-flag", "", false));
    doc->addChild(hotkeys);
    return doc;
}

TEST(QXMLEmit, SettingsTreeRoundTrips)
{
    const QXMLDocumentPtr doc = settingsTree();
    const QXMLDocumentPtr back = reparse(doc);
    EXPECT_EQ(back->at("motd")->value(), "line one\nline two");
    EXPECT_EQ(back->at("notes")->value(), "trailing\n");
    // The root's tag is not written to the text, so the copy needs it set before the two roots are
    // compared.
    back->setTag("doc");
    expectSameTree(doc, back);
    // And a second trip gives the same text.
    EXPECT_EQ(back->emit(), doc->emit());
}

TEST(QXMLEmit, UnquotedValuesAreWritten)
{
    // The emitter writes the unquoted value; an escaped line feed becomes a block.
    const QXMLDocumentPtr doc = QXMLDocument::create();
    doc->addChild(makeNode("k", "\"one\\ntwo\""));
    EXPECT_EQ(doc->emit(), "k: |-\n  one\n  two\n");
    EXPECT_EQ(reparse(doc)->at("k")->value(), "one\ntwo");
}

} // namespace
