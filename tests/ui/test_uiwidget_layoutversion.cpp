// Layout change tracking: every change a layout can read moves the version of the
// widget and of each ancestor, and leaves the rest of the tree alone.
#include <memory>
#include <vector>

#include "html/htmlnode.h"
#include "uitest.h"

namespace {

using LayoutVersionTest = UITest;

TEST_F(LayoutVersionTest, EachLayoutChangeMovesTheWidgetAndItsAncestors)
{
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& w, const UIWidgetPtr& spare);
    };
    const std::vector<Case> cases{
        {"resized", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setRect(Rect(0, 0, 30, 30)); }},
        {"moved", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->move(3, 4); }},
        {"padding", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setPaddingLeft(2); }},
        {"margin", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setMarginTop(2); }},
        {"border", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setBorderWidthBottom(2); }},
        {"minimum size", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setMinSize(Size(1, 1)); }},
        {"maximum size", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setMaxSize(Size(50, 50)); }},
        {"display", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setDisplay(DisplayType::Flex); }},
        {"position type", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setPositionType(PositionType::Absolute); }},
        {"float", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setCssFloatValue(1); }},
        {"text", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setText("abc"); }},
        {"font scale", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFontScale(2.0f); }},
        {"auto margin", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setMarginLeftAuto(); }},
        {"flow membership", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setInHtmlFlow(!w->isInHtmlFlow()); }},
        {"flex grow", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFlexGrow(1.0f); }},
        {"flex shrink", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFlexShrink(0.0f); }},
        {"flex basis", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFlexBasis(FlexBasis{2, 30.0f}); }},
        {"flex order", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFlexOrder(3); }},
        {"align self", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setAlignSelf(2); }},
        {"flex direction", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setFlexDirection(2); }},
        {"flex gap", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setGap(4, 4); }},
        {"css width", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setWidth("40px"); }},
        {"hidden", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->setVisible(false); }},
        {"child added", [](const UIWidgetPtr& w, const UIWidgetPtr& spare) { w->addChild(spare); }},
        {"child inserted", [](const UIWidgetPtr& w, const UIWidgetPtr& spare) { w->insertChild(1, spare); }},
        {"node styles", [](const UIWidgetPtr& w, const UIWidgetPtr&) { w->getHtmlNode()->stylesChanged(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UIWidgetPtr root = make("root");
        const UIWidgetPtr mid = make("mid", root);
        const UIWidgetPtr w = make("w", mid);
        const UIWidgetPtr sibling = make("sibling", mid);
        const UIWidgetPtr spare = std::make_shared<UIWidget>();
        const auto node = std::make_shared<HtmlNode>();
        w->setHtmlNode(node);
        node->setWidget(w);
        w->setRect(Rect(0, 0, 10, 10));
        const uint64_t before[] = {root->getSubtreeVersion(), mid->getSubtreeVersion(), w->getSubtreeVersion()};
        const uint64_t siblingBefore = sibling->getSubtreeVersion();
        c.change(w, spare);
        EXPECT_NE(root->getSubtreeVersion(), before[0]);
        EXPECT_NE(mid->getSubtreeVersion(), before[1]);
        EXPECT_NE(w->getSubtreeVersion(), before[2]);
        EXPECT_EQ(sibling->getSubtreeVersion(), siblingBefore) << "a sibling's subtree did not change";
        root->destroy();
    }
}

// The child list: removal and every reordering move the parent's version, and an
// unchanged rectangle moves nothing.
TEST_F(LayoutVersionTest, ChildListChangesMoveTheParentAndNoOpsMoveNothing)
{
    const UIWidgetPtr root = make("root");
    const UIWidgetPtr a = make("a", root);
    const UIWidgetPtr b = make("b", root);
    const UIWidgetPtr c = make("c", root);
    a->setRect(Rect(0, 0, 10, 10));
    uint64_t seen = root->getSubtreeVersion();
    auto moved = [&] {
        const bool changed = root->getSubtreeVersion() != seen;
        seen = root->getSubtreeVersion();
        return changed;
    };
    a->setRect(Rect(0, 0, 10, 10));
    EXPECT_FALSE(moved()) << "the same rectangle";
    root->lowerChild(c);
    EXPECT_TRUE(moved()) << "lowered";
    root->raiseChild(c);
    EXPECT_TRUE(moved()) << "raised";
    root->moveChildToIndex(a, 2);
    EXPECT_TRUE(moved()) << "moved to an index";
    root->reorderChildren({c, b, a});
    EXPECT_TRUE(moved()) << "reordered";
    root->removeChild(b);
    EXPECT_TRUE(moved()) << "removed";
    root->destroyChildren();
    EXPECT_TRUE(moved()) << "destroyed";
    // A record handed out for writing moves the marks version, not the version.
    const uint64_t marks = root->getSubtreeMarksVersion();
    root->cssWidthRecord().flag = 1;
    EXPECT_NE(root->getSubtreeMarksVersion(), marks);
    EXPECT_FALSE(moved());
    root->destroy();
}

} // namespace
