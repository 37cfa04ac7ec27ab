/*
 * Checks single QXML nodes and the trees they form, built by hand and not parsed from text.
 * makeNode builds the nodes and tagsOf reduces a parent to its child tags, so that order and
 * replacement can be compared at once. The first half covers reading: unquoting, typed casts and
 * the text of their exceptions. The second covers structure: lookups that pass over null children,
 * the rules by which addChild appends, replaces or merges, and deep copies made by clone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/qxmlnode.h"
#include "support/colornotations.h"

namespace {

// Nodes are not unique by default, so adding two with the same tag keeps both; tests of
// replacement ask for the flag.
QXMLNodePtr makeNode(const std::string& tag, const std::string& value = {}, bool unique = false)
{
    QXMLNodePtr node = QXMLNode::create();
    node->setTag(tag);
    node->setValue(value);
    node->setUnique(unique);
    return node;
}

// Goes through allChildren and not children, so null children show up too; an untagged child adds
// an empty string.
std::vector<std::string> tagsOf(const QXMLNodePtr& node)
{
    std::vector<std::string> tags;
    for (const auto& c : node->allChildren())
        tags.push_back(c->tag());
    return tags;
}

TEST(QXMLNode, NewNodeIsEmpty)
{
    const QXMLNodePtr node = QXMLNode::create();
    EXPECT_TRUE(node->tag().empty());
    EXPECT_FALSE(node->hasValue());
    EXPECT_FALSE(node->isUnique());
    EXPECT_FALSE(node->isNull());
    EXPECT_TRUE(node->source().empty());
    EXPECT_FALSE(node->hasChildren());
    EXPECT_EQ(node->shared_from_this(), node);
}

struct UnquoteCase
{
    const char* raw;
    const char* value;
};

class Unquote : public testing::TestWithParam<UnquoteCase>
{};

TEST_P(Unquote, Value)
{
    const QXMLNodePtr node = makeNode("k", GetParam().raw);
    EXPECT_EQ(node->value(), GetParam().value) << GetParam().raw;
    EXPECT_EQ(node->rawValue(), GetParam().raw);
}

// Quotes count when they open and close the value, so "a" b stays whole. A lone quote is both at
// once and gives an empty value. The raw text "a\\nb" first has its two backslashes joined into
// one, and the \n this leaves is then read as a line feed. In "x\" the last quote still closes the
// value, and the single backslash stays.
INSTANTIATE_TEST_SUITE_P(Values, Unquote,
                         testing::Values(UnquoteCase{"\"a\\nb\"", "a\nb"}, UnquoteCase{"a\\nb", "a\\nb"},
                                         UnquoteCase{"\"a\\\\nb\"", "a\nb"}, // backslash pass runs first
                                         UnquoteCase{"\"", ""}, UnquoteCase{"\"\"", ""},
                                         UnquoteCase{"\"t\\tq\\\"a\\'\"", "t\tq\"a'"},
                                         UnquoteCase{"\"x\\\\\"", "x\\"}, UnquoteCase{"\"x\\\"", "x\\"},
                                         UnquoteCase{"\"a\" b", "\"a\" b"}, UnquoteCase{"", ""}));

// The field expected is read just when ok is true; for a refused text the exception message is
// checked instead.
template<typename T>
struct TypedCase
{
    const char* raw;
    bool ok;
    T expected;
};

// typeName is the type's spelling in the error message, for instance "unsigned short" for
// uint16_t.
template<typename T>
void checkTyped(const std::vector<TypedCase<T>>& cases, const std::string& typeName)
{
    for (const auto& c : cases) {
        QXMLNodePtr node = makeNode("k", c.raw);
        node->setSource("file.qxml:7");
        if (c.ok) {
            EXPECT_EQ(node->value<T>(), c.expected) << "'" << c.raw << "'";
        } else {
            try {
                (void)node->value<T>();
                ADD_FAILURE() << "no exception for '" << c.raw << "'";
            } catch (const QXMLException& e) {
                EXPECT_EQ(std::string(e.what()), "QXML error in 'file.qxml:7': failed to cast node value '" +
                                                     std::string(c.raw) + "' to type '" + typeName + "'");
            }
        }
    }
}

TEST(QXMLNodeTyped, Int)
{
    // An empty value and a lone minus read as 0. A minus may stand once and in front; plus signs,
    // blanks and quotes are refused, and 99999999999 throws because it does not fit in an int.
    checkTyped<int>({{"12", true, 12},
                     {"-12", true, -12},
                     {"", true, 0},
                     {"-", true, 0},
                     {"007", true, 7},
                     {"2147483647", true, 2147483647},
                     {"1-2", false, 0},
                     {"--1", false, 0},
                     {"+1", false, 0},
                     {" 1", false, 0},
                     {"1.0", false, 0},
                     {"\"1\"", false, 0},
                     {"99999999999", false, 0}},
                    "int");
}

TEST(QXMLNodeTyped, UnsignedAndBool)
{
    // 65536 is one past the largest 16-bit value and -1 is refused too, so neither wraps around to
    // a number in range.
    checkTyped<uint16_t>({{"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0}, {"", true, 0}},
                         "unsigned short");
    checkTyped<uint32_t>({{"4294967295", true, 4294967295u}, {"x", false, 0}}, "unsigned int");
    // Unlike the numbers, an empty bool is an error, and so are other capitals, digits and a
    // trailing blank.
    checkTyped<bool>({{"true", true, true}, {"false", true, false}, {"True", false, false}, {"1", false, false},
                      {"", false, false}, {"true ", false, false}},
                     "bool");
}

TEST(QXMLNodeTyped, Decimal)
{
    // A point needs a digit after it and something before it: "-.5" passes because of its minus,
    // ".5" and "5." do not. Exponents are refused.
    checkTyped<double>({{"1.5", true, 1.5},
                        {"-0.25", true, -0.25},
                        {"-.5", true, -0.5},
                        {"", true, 0.0},
                        {"3", true, 3.0},
                        {".5", false, 0},
                        {"5.", false, 0},
                        {"1.2.3", false, 0},
                        {"1-", false, 0},
                        {"1e3", false, 0},
                        {"-", true, 0.0}},
                       "double");
    checkTyped<float>({{"0.5", true, 0.5f}, {"x", false, 0.f}}, "float");
}

TEST(QXMLNodeTyped, GeometryAndColour)
{
    EXPECT_EQ(makeNode("k", "3 4")->value<TPoint<int>>(), TPoint<int>(3, 4));
    // Blanks and tabs before and between the numbers are skipped, but a blank after the last one
    // makes the cast fail, as "3 4 " shows further down.
    EXPECT_EQ(makeNode("k", " 3\t4")->value<TPoint<int>>(), TPoint<int>(3, 4));
    EXPECT_EQ(makeNode("k", "10 20")->value<TSize<int>>(), TSize<int>(10, 20));
    EXPECT_EQ(makeNode("k", "1.5 -2")->value<TPoint<float>>(), TPoint<float>(1.5f, -2.0f));
    // The four numbers are left, top, width and height; right and bottom are inclusive, so 0 + 10
    // - 1 gives 9.
    const TRect<int> rect = makeNode("k", "0 0 10 10")->value<TRect<int>>();
    EXPECT_EQ(rect.left(), 0);
    EXPECT_EQ(rect.top(), 0);
    EXPECT_EQ(rect.right(), 9);
    EXPECT_EQ(rect.bottom(), 9);
    EXPECT_EQ(makeNode("k", "#ff0000")->value<Color>(), Color(255, 0, 0));
    EXPECT_EQ(makeNode("k", "white")->value<Color>(), Color::white);
    // Style values take every notation the colour parser does.
    for (const auto& c : colornotations::accepted)
        EXPECT_EQ(makeNode("k", c.text)->value<Color>(), Color(c.r, c.g, c.b, c.a)) << c.text;

    // Wraps a cast in a function, so casts to different types can share one table and one loop.
    struct Bad
    {
        std::function<void(const QXMLNodePtr&)> read;
        const char* raw;
        const char* type;
    };
    const std::vector<Bad> bad = {
        {[](const QXMLNodePtr& n) { (void)n->value<TPoint<int>>(); }, "3 4 ", "class TPoint<int>"},
        {[](const QXMLNodePtr& n) { (void)n->value<TPoint<int>>(); }, "3", "class TPoint<int>"},
        {[](const QXMLNodePtr& n) { (void)n->value<TSize<int>>(); }, "1 x", "class TSize<int>"},
        {[](const QXMLNodePtr& n) { (void)n->value<TPoint<float>>(); }, "1.5", "class TPoint<float>"},
        {[](const QXMLNodePtr& n) { (void)n->value<TRect<int>>(); }, "0 0 10", "class TRect<int>"},
        {[](const QXMLNodePtr& n) { (void)n->value<Color>(); }, "no colour", "class Color"},
        {[](const QXMLNodePtr& n) { (void)n->value<Color>(); }, "red ", "class Color"},
    };
    for (const auto& b : bad) {
        const QXMLNodePtr node = makeNode("k", b.raw);
        try {
            b.read(node);
            ADD_FAILURE() << b.raw;
        } catch (const QXMLException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("QXML error: failed to cast node value '") + b.raw +
                                                 "' to type '" + b.type + "'");
        }
    }
    // The colour parser's own error is not turned into a cast failure.
    EXPECT_THROW((void)makeNode("k", "#gg0000")->value<Color>(), stdext::string_error);
}

TEST(QXMLNode, LookupsSkipNullChildren)
{
    const QXMLNodePtr parent = QXMLNode::create();
    QXMLNodePtr nullChild = makeNode("a");
    nullChild->setNull(true);
    parent->addChild(nullChild);
    parent->addChild(makeNode("a", "second"));
    parent->addChild(makeNode("b", "\"quoted\""));
    // The null "a" comes first, so get has to pass over it to reach "second"; children() leaves it
    // out as well, giving 2 where allChildren() gives 3.
    EXPECT_EQ(parent->get("a")->rawValue(), "second");
    EXPECT_EQ(parent->children().size(), 2u);
    EXPECT_EQ(parent->allChildren().size(), 3u);
    EXPECT_FALSE(parent->get("A"));
    EXPECT_EQ(parent->childValueOr("b", "def"), "quoted");
    EXPECT_EQ(parent->childValueOr("zz", "def"), "def");

    parent->addChild(makeNode("n", "5"));
    parent->addChild(makeNode("f", "false"));
    EXPECT_EQ(parent->childValueOr<int>("n", 1), 5);
    EXPECT_EQ(parent->childValueOr<int>("missing", 1), 1);
    EXPECT_FALSE(parent->childValueOr<bool>("f", true));
    // The default is used for a missing child; a child whose value cannot be cast still throws.
    EXPECT_THROW(parent->childValueOr<int>("f", 1), QXMLException);

    parent->setSource("ui.qxui:3");
    try {
        parent->at("nope");
        FAIL();
    } catch (const QXMLException& e) {
        EXPECT_STREQ(e.what(), "QXML error in 'ui.qxui:3': child node with tag 'nope' not found");
    }
}

TEST(QXMLNode, ExceptionTexts)
{
    const QXMLNodePtr plain = QXMLNode::create();
    EXPECT_STREQ(QXMLException(plain, "m").what(), "QXML error: m");
    const QXMLDocumentPtr doc = QXMLDocument::create();
    EXPECT_STREQ(QXMLException(doc.get(), "m", 5).what(), "QXML error: m");
    doc->setSource("a.qxml");
    EXPECT_STREQ(QXMLException(doc.get(), "m", 5).what(), "QXML error in 'a.qxml' at line 5: m");
    EXPECT_STREQ(QXMLException(doc.get(), "m", 0).what(), "QXML error in 'a.qxml' at line 0: m");
    EXPECT_STREQ(QXMLException(doc.get(), "m", -1).what(), "QXML error in 'a.qxml': m");
    EXPECT_STREQ(QXMLException(nullptr, "m", 3).what(), "QXML error: m");
}

TEST(QXMLNodeAddChild, UntaggedAndNonUniqueAppend)
{
    const QXMLNodePtr parent = QXMLNode::create();
    parent->addChild(makeNode("a", "1"));
    parent->addChild(makeNode("a", "2"));
    // An untagged node is appended even with its unique flag set, so list items do not replace one
    // another.
    parent->addChild(makeNode("", "x", true));
    parent->addChild(makeNode("", "y", true));
    parent->appendValue("\"raw\"");
    EXPECT_EQ(tagsOf(parent), (std::vector<std::string>{"a", "a", "", "", ""}));
    EXPECT_EQ(parent->allChildren().back()->rawValue(), "\"raw\"");
    EXPECT_FALSE(parent->allChildren().back()->isUnique());
}

TEST(QXMLNodeAddChild, UniqueReplacesInPlaceAndRemovesTheRest)
{
    const QXMLNodePtr parent = QXMLNode::create();
    parent->addChild(makeNode("a", "1", true));
    parent->addChild(makeNode("b", "b"));
    // Non-unique "a" after a unique one: replaces it.
    parent->addChild(makeNode("a", "2"));
    EXPECT_EQ(tagsOf(parent), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parent->at("a")->rawValue(), "2");
    // The node was made without the flag, so addChild set it: a key that was unique stays unique
    // after its replacement.
    EXPECT_TRUE(parent->at("a")->isUnique());

    // Children a, b, a with the first unique (flags set after adding, as the
    // variables pass does): a unique "a" lands first, followed by b.
    const QXMLNodePtr p2 = QXMLNode::create();
    QXMLNodePtr first = makeNode("a", "1");
    p2->addChild(first);
    p2->addChild(makeNode("b"));
    p2->addChild(makeNode("a", "3"));
    // Adding "new" to a, b, a with the first one unique puts it at index 0 and drops the later
    // "a", leaving a, b. Setting the flag earlier would have let "3" replace the first "a", and
    // there would be no duplicate to remove.
    first->setUnique(true);
    p2->addChild(makeNode("a", "new", true));
    EXPECT_EQ(tagsOf(p2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p2->at("a")->rawValue(), "new");

    // Re-adding a child that is already there changes nothing.
    const QXMLNodePtr kept = p2->at("a");
    p2->addChild(kept);
    EXPECT_EQ(tagsOf(p2), (std::vector<std::string>{"a", "b"}));
}

TEST(QXMLNodeAddChild, UniqueWithChildrenMerges)
{
    const QXMLNodePtr parent = QXMLNode::create();
    QXMLNodePtr old = makeNode("style", "oldValue", true);
    old->setSource("old:1");
    old->addChild(makeNode("x", "1", true));
    old->addChild(makeNode("y", "2", true));
    parent->addChild(makeNode("before"));
    parent->addChild(old);
    parent->addChild(makeNode("after"));

    // Both nodes have children, so they are merged: x comes from the old node, y takes the
    // incoming 3 in the place of 2, and z is appended.
    QXMLNodePtr incoming = makeNode("style", "newValue", true);
    incoming->setSource("new:9");
    incoming->addChild(makeNode("y", "3", true));
    incoming->addChild(makeNode("z", "4", true));
    parent->addChild(incoming);

    EXPECT_EQ(tagsOf(parent), (std::vector<std::string>{"before", "style", "after"}));
    const QXMLNodePtr merged = parent->at("style");
    // The incoming node itself becomes the child and keeps its own source, but takes over the old
    // node's value, "oldValue". A pointer held to the old node therefore no longer leads to the
    // child in the tree.
    EXPECT_EQ(merged, incoming);
    EXPECT_EQ(merged->rawValue(), "oldValue");
    EXPECT_EQ(merged->source(), "new:9");
    EXPECT_EQ(tagsOf(merged), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(merged->at("y")->rawValue(), "3");
    // The old node is untouched.
    EXPECT_EQ(old->at("y")->rawValue(), "2");

    // Without children on one side there is no merge: plain replacement.
    QXMLNodePtr bare = makeNode("style", "bare", true);
    parent->addChild(bare);
    EXPECT_EQ(parent->at("style"), bare);
    EXPECT_FALSE(bare->hasChildren());
}

TEST(QXMLNode, MergeAndClone)
{
    QXMLNodePtr base = makeNode("Button", "v", true);
    base->setSource("base:1");
    base->addChild(makeNode("color", "red", true));
    base->addChild(makeNode("size", "1 2", true));
    QXMLNodePtr decl = makeNode("MyButton < Button");
    decl->setSource("decl:5");
    decl->addChild(makeNode("color", "blue", true));
    QXMLNodePtr nullKey = makeNode("font", "", true);
    nullKey->setNull(true);
    decl->addChild(nullKey);
    decl->addChild(makeNode("", "item"));

    QXMLNodePtr copy = base->clone();
    // merge takes tag and source from decl, while "v" and the unique flag stay from the base.
    // "color" is replaced in place, "size" is kept, and the null "font" and the untagged item go
    // to the end.
    copy->merge(decl);
    EXPECT_EQ(copy->tag(), "MyButton < Button");
    EXPECT_EQ(copy->source(), "decl:5");
    EXPECT_EQ(copy->rawValue(), "v");
    EXPECT_TRUE(copy->isUnique());
    EXPECT_EQ(tagsOf(copy), (std::vector<std::string>{"color", "size", "font", ""}));
    EXPECT_EQ(copy->at("color")->rawValue(), "blue");
    EXPECT_FALSE(copy->get("font")); // null children are merged too, and skipped by get
    EXPECT_EQ(base->at("color")->rawValue(), "red");

    // A clone is deep: changing it leaves the original alone.
    QXMLNodePtr deep = copy->clone();
    EXPECT_NE(deep->at("color"), copy->at("color"));
    deep->at("color")->setValue("green");
    EXPECT_EQ(copy->at("color")->rawValue(), "blue");
    EXPECT_EQ(deep->allChildren()[2]->isNull(), true);
    EXPECT_EQ(deep->source(), "decl:5");

    // Merging a node into itself keeps it sane.
    deep->merge(deep);
    // Tagged children replace themselves, but the untagged item is appended once more, so four
    // children become five.
    EXPECT_EQ(tagsOf(deep), (std::vector<std::string>{"color", "size", "font", "", ""}));
}

TEST(QXMLNode, RemoveAndClear)
{
    const QXMLNodePtr parent = QXMLNode::create();
    QXMLNodePtr a = makeNode("a");
    parent->addChild(a);
    parent->addChild(makeNode("b"));
    EXPECT_TRUE(parent->removeChild(a));
    EXPECT_FALSE(parent->removeChild(a));
    EXPECT_EQ(tagsOf(parent), (std::vector<std::string>{"b"}));
    parent->clearChildren();
    EXPECT_EQ(parent->size(), 0u);
}

} // namespace
