// Tree queries by index, position, state, style name and id, siblings, derived
// rectangles, and the keyword translators.
#include <sstream>
#include <vector>

#include "core/qxmldocument.h"
#include "ui/uitranslator.h"
#include "uitest.h"

namespace {

// Checks a widget's tree queries against a small hand-built tree, and the keyword translators
// against one table of words. The fixture rebuilds the same parent and three children before each
// query test, and their creation order gives both the child index and the stacking order that the
// expected values rest on. Results are mostly compared as id strings, so a missing widget reads as
// "nil" and a list also shows its order. The translator test needs no widgets and stands apart
// from the fixture.
std::string idOf(const UIWidgetPtr& w) { return w ? w->getId() : "nil"; }

// Entries are dereferenced without a null check, so the list must hold real widgets. A comma is
// added once there is text before it: a and b give "a,b", and an empty list gives an empty string.
std::string idsOf(const UIWidgetList& list)
{
    std::string out;
    for (const auto& w : list)
        out += (out.empty() ? "" : ",") + w->getId();
    return out;
}

class QueryTest : public UITest
{
protected:
    // parent 0,0 100x100 with a (0,0 50x50), b (25,25 50x50) and c (hidden, 0,0 100x100).
    void SetUp() override
    {
        UITest::SetUp();
        parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        // Created in the order a, b, c, the children get the indexes 1, 2, 3, and a later one lies
        // above an earlier one.
        a = make("a", parent);
        a->setRect(Rect(0, 0, 50, 50));
        b = make("b", parent);
        b->setRect(Rect(25, 25, 50, 50));
        c = make("c", parent);
        // c covers the whole parent and lies on top, so a position query that forgot about
        // visibility would return c at every point.
        c->setRect(Rect(0, 0, 100, 100));
        c->setVisible(false);
    }
    UIWidgetPtr parent, a, b, c;
};

// Only a widget both hidden and of display none is not effectively visible.
TEST_F(QueryTest, EffectiveVisibilityNeedsHiddenAndDisplayNone)
{
    // The question is asked in script, where a widget is reachable under its id: "a" becomes the
    // expression a:isEffectivelyVisible().
    const auto effectively = [this](const char* id) { return eval<bool>(std::string(id) + ":isEffectivelyVisible()"); };
    EXPECT_TRUE(effectively("a"));
    EXPECT_TRUE(effectively("c")) << "hidden, display inline";
    // c is already hidden from the set-up, so a failed condition adds the second half, display
    // none.
    c->setConditionIf(false);
    EXPECT_FALSE(effectively("c"));
    c->setConditionIf(true);
    EXPECT_TRUE(effectively("c"));
    a->setDisplay(DisplayType::None);
    // Shown explicitly, so that display none is the only half that holds for a, whatever
    // setDisplay did to the visible flag.
    a->setVisible(true);
    EXPECT_TRUE(effectively("a")) << "display none, not hidden";
    a->setVisible(false);
    EXPECT_FALSE(effectively("a"));
}

TEST_F(QueryTest, ChildByIndexCountsFromEitherEnd)
{
    // Indexes start at 1 from the front and at -1 from the back. With three children -3 lands on
    // 1, which is a, while 0, 4 and -4 fall outside and give null.
    const std::vector<std::pair<int, const char*>> cases = {{1, "a"}, {-1, "c"}, {0, "nil"}, {3, "c"},
                                                            {4, "nil"}, {-3, "a"}, {-4, "nil"}};
    for (const auto& [index, want] : cases)
        EXPECT_EQ(idOf(parent->getChildByIndex(index)), want) << index;
    EXPECT_EQ(idOf(parent->getChildAfter(a)), "b");
    EXPECT_EQ(idOf(parent->getChildAfter(c)), "nil");
    EXPECT_EQ(idOf(parent->getChildBefore(a)), "nil");
    EXPECT_EQ(idOf(parent->getChildBefore(b)), "a");
    // Sibling steps ignore visibility, since the hidden c is still the next widget after b. They
    // do not wrap round at either end.
    EXPECT_EQ(idOf(b->getNextWidget()), "c");
    EXPECT_EQ(idOf(a->getPrevWidget()), "nil");
    EXPECT_EQ(parent->getChildIndex(make("stranger")), -1);
    // A null child asks for the widget's own index in its parent, and b is the second child.
    EXPECT_EQ(b->getChildIndex(nullptr), 2);
    EXPECT_EQ(parent->getChildIndex(b), 2);
}

TEST_F(QueryTest, PositionQueriesPreferTheTopMostVisibleChild)
{
    EXPECT_EQ(idOf(parent->getChildByPos(Point(30, 30))), "b") << "hidden c is never found";
    EXPECT_EQ(idOf(parent->getChildByPos(Point(10, 10))), "a");
    // Only the hidden c covers this point. The parent covers it too, but the query answers with
    // children and never with the parent itself.
    EXPECT_EQ(idOf(parent->getChildByPos(Point(99, 99))), "nil");
    b->setPhantom(true);
    b->setEnabled(false);
    EXPECT_EQ(idOf(parent->getChildByPos(Point(30, 30))), "b") << "phantom and disabled are found";
    // With false as the second argument the phantom b is passed over, and the search goes on to a,
    // which lies beneath it at 30,30.
    EXPECT_EQ(idOf(parent->recursiveGetChildByPos(Point(30, 30), false)), "a");
    auto inside = make("inside", b);
    inside->setRect(Rect(30, 30, 5, 5));
    EXPECT_EQ(idOf(parent->recursiveGetChildByPos(Point(31, 31), false)), "inside")
        << "phantom widgets are still searched inside";
    // The list takes the top-most sibling first and puts a child before its parent. The phantom b
    // is included here, the hidden c is not.
    EXPECT_EQ(idsOf(parent->recursiveGetChildrenByPos(Point(31, 31))), "inside,b,a");

    // Outside a clipping parent's padding rect nothing inside is found.
    auto sticking = make("sticking", a);
    // The child spans x 45 to 64 while a ends at 49, so x 60 hits the child but lies outside its
    // parent.
    sticking->setRect(Rect(45, 0, 20, 10));
    EXPECT_EQ(idOf(a->recursiveGetChildByPos(Point(60, 5), true)), "sticking");
    a->setClipping(true);
    EXPECT_EQ(idOf(a->recursiveGetChildByPos(Point(60, 5), true)), "nil");
    // A margin of 3 moves the right edge of a from 49 to 52, so x 52 is the last column that
    // counts. The child in a ends at y 9, just above the point.
    a->setMarginValues(3, 3, 3, 3);
    EXPECT_EQ(idsOf(parent->recursiveGetChildrenByMarginPos(Point(52, 10))), "a");
}

TEST_F(QueryTest, IdStateAndStyleNameSearches)
{
    auto deep = make("b", a); // a grandchild with a direct child's id
    EXPECT_EQ(parent->recursiveGetChildById("b"), b) << "direct children come first";
    // There is no c below a, so the search has to climb to the parent to find it.
    EXPECT_EQ(a->backwardsGetWidgetById("c"), c);
    EXPECT_EQ(deep->getRootParent(), parent);

    parent->focusChild(b, Fw::ActiveFocusReason);
    EXPECT_EQ(idOf(parent->getChildByState(Fw::FocusState)), "b");
    EXPECT_EQ(idOf(parent->getChildByState(Fw::InvalidState)), "nil");
    EXPECT_EQ(idsOf(parent->recursiveGetChildrenByState(Fw::HiddenState)), "c");

    std::istringstream in("Button\n  color: red\nLabel\n  color: blue\n");
    const auto doc = QXMLDocument::parse(in, "s.qxui");
    a->setStyleFromNode(doc->children()[0]);
    deep->setStyleFromNode(doc->children()[0]);
    c->setStyleFromNode(doc->children()[1]);
    // The "b" in this result is the grandchild, because the direct child b has no style. Here a
    // widget comes before its descendants, whereas the plain recursive list at the end puts the
    // grandchild before a.
    EXPECT_EQ(idsOf(parent->recursiveGetChildrenByStyleName("Button")), "a,b");
    EXPECT_EQ(idOf(parent->getChildByStyleName("Label")), "c");
    // Style names are compared with their case.
    EXPECT_EQ(idOf(parent->getChildByStyleName("button")), "nil");
    EXPECT_EQ(idsOf(parent->recursiveGetChildren()), "b,a,b,c");
}

TEST_F(QueryTest, NearestChildAndChildrenRect)
{
    // Centres: a (24,24), b (49,49); ties go to the earlier child.
    EXPECT_EQ(idOf(parent->getNearestChild(Point(36, 36))), "a");
    // At 37,37 the centre of a is 13 away on each axis and that of b 12, so b wins; at 36,36 the
    // numbers are swapped.
    EXPECT_EQ(idOf(parent->getNearestChild(Point(37, 37))), "b");
    EXPECT_EQ(idOf(parent->getNearestChild(Point(49, 24))), "a") << "equally near";

    auto empty = make("empty");
    empty->setRect(Rect(10, 10, 30, 30));
    empty->setPaddingValues(1, 2, 3, 4);
    EXPECT_EQ(empty->getChildrenRect(), empty->getPaddingRect());
    auto small = make("small", empty);
    small->setRect(Rect(12, 12, 4, 4));
    small->setMarginValues(1, 1, 1, 1);
    // With its margin the child takes 11,11 6x6, which sets the corner. The size does not fall
    // below that of the padding rect: 30 less 2 and 4 is 24 wide, 30 less 1 and 3 is 26 high.
    EXPECT_EQ(empty->getChildrenRect(), Rect(11, 11, 24, 26));
}

TEST(TranslatorTest, KeywordTables)
{
    // Each row sends one text through all five translators, so it also pins what a translator
    // returns for a word it does not know: 0 for alignment, edge and policy, 5 for placement and
    // -1 for state.
    struct Case
    {
        const char* text;
        int alignment, placement, edge, state, policy;
    };
    // Blanks around a word are ignored for alignment, state and policy but not for placement:
    // "auto" gives 0 there, while " auto" gets the fallback 5. That fallback equals the value of
    // "top-left", so the two cannot be told apart by the result.
    const std::vector<Case> cases = {
        {" Center ", 48, 5, 0, -1, 0},       {"middle", 0, 48, 0, 256, 0},
        {"top left", 5, 5, 0, -1, 0},        {"top-left", 0, 5, 0, -1, 0},
        {"TOP-RIGHT", 0, 6, 0, -1, 0},       {"", 0, 0, 0, -1, 0},
        {" auto", 0, 5, 0, -1, 0},           {"auto", 0, 0, 0, -1, 0},
        {"center-left", 0, 33, 0, -1, 0},    {"horizontal center", 0, 5, 6, -1, 0},
        {"VerticalCenter", 0, 5, 5, -1, 0},  {"none", 0, 5, 0, -1, 0},
        {" Hover ", 0, 5, 0, 4, 0},          {"focused", 0, 5, 0, -1, 0},
        {"first", 0, 5, 0, 128, 1},          {" LAST", 0, 5, 0, 512, 2},
        {"bottom", 24, 5, 2, -1, 0},         {"right", 34, 5, 4, -1, 0},
        {"bottomright", 10, 5, 0, -1, 0},    {"mobile", 0, 5, 0, 8192, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fw::translateAlignment(c.text), c.alignment) << "alignment '" << c.text << "'";
        EXPECT_EQ(Fw::translatePlacement(c.text), c.placement) << "placement '" << c.text << "'";
        EXPECT_EQ(Fw::translateAnchorEdge(c.text), c.edge) << "edge '" << c.text << "'";
        EXPECT_EQ(Fw::translateState(c.text), c.state) << "state '" << c.text << "'";
        EXPECT_EQ(Fw::translateAutoFocusPolicy(c.text), c.policy) << "policy '" << c.text << "'";
    }
}

} // namespace
