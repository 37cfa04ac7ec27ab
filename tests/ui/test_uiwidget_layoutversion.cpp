// Layout change tracking: every change a layout can read moves the version of the
// widget and of each ancestor, and leaves the rest of the tree alone.
#include <memory>
#include <string>
#include <vector>

#include "html/htmlnode.h"
#include "uitest.h"

namespace {

class LayoutVersionTest : public UITest
{
protected:
    // root > mid > (w, sibling): a widget, its ancestors and a subtree beside it.
    struct Family
    {
        UIWidgetPtr root, mid, w, sibling;
    };
    Family family()
    {
        const UIWidgetPtr root = make("root");
        const UIWidgetPtr mid = make("mid", root);
        return Family{root, mid, make("w", mid), make("sibling", mid)};
    }
};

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
        const auto [root, mid, w, sibling] = family();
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

// Writes to the css records: one that leaves a record as it was, or a record held
// at another value for a while and then put back, moves no marks version; any
// other write moves the marks of the widget and its ancestors. The own records of
// a widget do not count in its descendant marks version.
TEST_F(LayoutVersionTest, RecordWritesMoveTheMarksOnlyWhenARecordEndsChanged)
{
    const CssLength px{2, 10, 10, 0, 0};
    const CssLength other{1, 0, -1, 0, 1};
    struct Case
    {
        const char* what;
        void (*write)(const UIWidgetPtr& w, const UIWidgetPtr& sibling, const UIWidgetPtr& child);
        bool rootMoves, midMoves, wMoves;
    };
    const std::vector<Case> cases{
        {"the same value set", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             w->setCssRecord(true, w->getCssWidth());
         }, false, false, false},
        {"another value set", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             w->setCssRecord(false, CssLength{1, 0, -1, 0, 1});
         }, true, true, true},
        {"held and put back", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, CssLength{1, 0, -1, 0, 1});
             EXPECT_EQ(w->getCssWidth().unit, 1);
             held.restore();
         }, false, false, false},
        {"held at its own value", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, w->getCssWidth());
         }, false, false, false},
        {"held and left changed", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, CssLength{1, 0, -1, 0, 1});
             held.record().unit = held.saved().unit;
         }, true, true, true},
        {"held at its own value and changed", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, w->getCssWidth());
             held.record().computed = 99;
         }, true, true, true},
        {"held while a sibling changed", [](const UIWidgetPtr& w, const UIWidgetPtr& sibling, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, CssLength{1, 0, -1, 0, 1});
             sibling->setCssRecord(true, CssLength{1, 0, -1, 0, 1});
             held.restore();
         }, true, true, false},
        {"held while a child changed", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr& child) {
             UIWidget::TemporaryCssRecord held(*w, true, CssLength{1, 0, -1, 0, 1});
             child->setCssRecord(true, CssLength{1, 0, -1, 0, 1});
             held.restore();
         }, true, true, true},
        {"nested holds put back", [](const UIWidgetPtr& w, const UIWidgetPtr&, const UIWidgetPtr& child) {
             UIWidget::TemporaryCssRecord outer(*w, true, CssLength{1, 0, -1, 0, 1});
             {
                 UIWidget::TemporaryCssRecord inner(*child, false, CssLength{1, 0, -1, 0, 1});
                 inner.restore();
             }
             outer.restore();
         }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [root, mid, w, sibling] = family();
        const UIWidgetPtr child = make("child", w);
        for (const UIWidgetPtr& each : {w, sibling, child}) {
            each->setCssRecord(true, px);
            each->setCssRecord(false, px);
        }
        const uint64_t marks[] = {root->getSubtreeMarksVersion(), mid->getSubtreeMarksVersion(),
                                  w->getSubtreeMarksVersion()};
        const uint64_t below[] = {root->getDescendantMarksVersion(), mid->getDescendantMarksVersion(),
                                  w->getDescendantMarksVersion()};
        const uint64_t version = root->getSubtreeVersion();
        c.write(w, sibling, child);
        EXPECT_EQ(root->getSubtreeMarksVersion() != marks[0], c.rootMoves);
        EXPECT_EQ(mid->getSubtreeMarksVersion() != marks[1], c.midMoves);
        EXPECT_EQ(w->getSubtreeMarksVersion() != marks[2], c.wMoves);
        EXPECT_EQ(root->getDescendantMarksVersion() != below[0], c.rootMoves);
        EXPECT_EQ(mid->getDescendantMarksVersion() != below[1], c.midMoves);
        EXPECT_EQ(root->getSubtreeVersion(), version) << "records move the marks alone";
        root->destroy();
    }
    // The widget's own record is left out of its descendant marks.
    const UIWidgetPtr root = make("root");
    const UIWidgetPtr w = make("w", root);
    const uint64_t below = w->getDescendantMarksVersion();
    w->setCssRecord(true, other);
    EXPECT_EQ(w->getDescendantMarksVersion(), below);
    EXPECT_NE(root->getDescendantMarksVersion(), below);
    root->destroy();
}

} // namespace

namespace {

TEST_F(LayoutVersionTest, MarksWritesThatShareAVersionStillMoveWhatWasReadBetweenThem)
{
    const auto [root, mid, w, sibling] = family();
    const UIWidgetPtr below = make("below", sibling);
    const uint64_t rootBefore = root->getSubtreeMarksVersion();
    // Two writes with nothing read between them: each still reaches the root.
    w->noteLayoutMarksChange();
    below->noteLayoutMarksChange();
    const uint64_t midSeen = mid->getSubtreeMarksVersion();
    const uint64_t siblingSeen = sibling->getSubtreeMarksVersion();
    EXPECT_NE(root->getSubtreeMarksVersion(), rootBefore);
    EXPECT_NE(sibling->getDescendantMarksVersion(), 0u);
    // A write after a read moves every ancestor away from what was read, though
    // the walk before left them all at one version.
    w->noteLayoutMarksChange();
    EXPECT_NE(mid->getSubtreeMarksVersion(), midSeen);
    EXPECT_NE(w->getSubtreeMarksVersion(), midSeen);
    EXPECT_EQ(sibling->getSubtreeMarksVersion(), siblingSeen) << "a sibling's subtree did not change";
    // A subtree moved under another parent leaves the versions it shared behind.
    const UIWidgetPtr other = make("other");
    const uint64_t otherSeen = other->getSubtreeMarksVersion();
    below->noteLayoutMarksChange();
    sibling->removeChild(below);
    other->addChild(below);
    below->noteLayoutMarksChange();
    EXPECT_NE(other->getSubtreeMarksVersion(), otherSeen);
    EXPECT_NE(other->getDescendantMarksVersion(), otherSeen);
    root->destroy();
    other->destroy();
}

} // namespace

namespace {

// While a box holds the versions given under it (its flex layout runs), its
// ancestors see the changes under it once it hands them on: when it is done,
// or when a layout above is asked from below before that.
TEST_F(LayoutVersionTest, VersionsHeldByABoxReachItsAncestorsWhenHandedOn)
{
    const CssLength fitting{1, 0, -1, 0, 1};
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& child);
        bool moves, marksMove;
    };
    const std::vector<Case> cases{
        // (A widget off HTML keeps its pixel height's record at its rectangle.)
        {"resized", [](const UIWidgetPtr& child) { child->setRect(Rect(0, 0, 30, 30)); }, true, true},
        {"record written", [](const UIWidgetPtr& child) { child->setCssRecord(true, CssLength{1, 0, -1, 0, 1}); },
         false, true},
        {"record held and left changed", [](const UIWidgetPtr& child) {
             UIWidget::TemporaryCssRecord held(*child, true, CssLength{1, 0, -1, 0, 1});
             held.record().computed = 7;
         }, false, true},
        {"record held and put back", [](const UIWidgetPtr& child) {
             UIWidget::TemporaryCssRecord held(*child, true, CssLength{1, 0, -1, 0, 1});
             held.restore();
         }, false, false},
        {"lengths below marked stale", [](const UIWidgetPtr& child) { child->getParent()->markDescendantSizesStale(); },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [root, mid, w, sibling] = family();
        const UIWidgetPtr child = make("child", w);
        child->setCssRecord(true, CssLength{0, 0, 40, 7, 0});
        mid->holdLayoutVersions();
        w->holdLayoutVersions();
        const uint64_t version = root->getSubtreeVersion(), marks = root->getSubtreeMarksVersion();
        const uint64_t midVersion = mid->getSubtreeVersion(), midMarks = mid->getSubtreeMarksVersion();
        const uint64_t below = root->getDescendantMarksVersion();
        c.change(child);
        EXPECT_EQ(root->getSubtreeVersion(), version) << "held under w";
        EXPECT_EQ(mid->getSubtreeVersion(), midVersion) << "held under w";
        w->releaseLayoutVersions();
        EXPECT_EQ(mid->getSubtreeVersion() != midVersion, c.moves);
        EXPECT_EQ(mid->getSubtreeMarksVersion() != midMarks, c.marksMove);
        EXPECT_EQ(root->getSubtreeVersion(), version) << "held under mid";
        mid->releaseLayoutVersions();
        EXPECT_EQ(root->getSubtreeVersion() != version, c.moves);
        EXPECT_EQ(root->getSubtreeMarksVersion() != marks, c.marksMove);
        EXPECT_EQ(root->getDescendantMarksVersion() != below, c.marksMove);
        root->destroy();
    }
    // Handed on from below while both still hold them.
    const auto [root, mid, w, sibling] = family();
    const UIWidgetPtr child = make("child", w);
    mid->holdLayoutVersions();
    w->holdLayoutVersions();
    const uint64_t version = root->getSubtreeVersion(), marks = root->getSubtreeMarksVersion();
    child->setRect(Rect(0, 0, 20, 20));
    child->setCssRecord(false, fitting);
    child->handHeldLayoutVersionsUp();
    EXPECT_NE(root->getSubtreeVersion(), version);
    EXPECT_NE(root->getSubtreeMarksVersion(), marks);
    // A change after it is held again until the box is done.
    const uint64_t seen = root->getSubtreeVersion();
    child->setRect(Rect(0, 0, 25, 25));
    EXPECT_EQ(root->getSubtreeVersion(), seen);
    w->releaseLayoutVersions();
    mid->releaseLayoutVersions();
    EXPECT_NE(root->getSubtreeVersion(), seen);
    root->destroy();
}

// Marking every automatic length below a box stale again: a walk after one that
// left them all stale changes nothing until something under the box changes,
// and then every record changed since is marked again, however deep.
TEST_F(LayoutVersionTest, LengthsBelowABoxAreMarkedStaleAgainAfterAnyChangeUnderIt)
{
    const CssLength automatic{0, 0, -1, 0, 1};
    const CssLength resolved{0, 0, 40, 7, 0};
    const auto [root, mid, w, sibling] = family();
    const UIWidgetPtr child = make("child", w);
    for (const UIWidgetPtr& each : {mid, w, sibling, child}) {
        each->setCssRecord(true, resolved);
        each->setCssRecord(false, automatic);
    }
    auto stale = [](const UIWidgetPtr& each) { return each->getCssWidth().flag == 1 && each->getCssWidth().extra == 0; };
    root->markDescendantSizesStale();
    for (const UIWidgetPtr& each : {mid, w, sibling, child})
        EXPECT_TRUE(stale(each)) << each->getId();
    const uint64_t marks = root->getSubtreeMarksVersion();
    root->markDescendantSizesStale();
    EXPECT_EQ(root->getSubtreeMarksVersion(), marks) << "nothing to mark";
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& w, const UIWidgetPtr& child);
        const char* marked;
    };
    const std::vector<Case> cases{
        {"a deep record resolved", [](const UIWidgetPtr&, const UIWidgetPtr& child) {
             child->setCssRecord(true, CssLength{0, 0, 40, 7, 0});
         }, "child"},
        {"a record held and left resolved", [](const UIWidgetPtr& w, const UIWidgetPtr&) {
             UIWidget::TemporaryCssRecord held(*w, true, CssLength{1, 0, -1, 0, 1});
             held.record() = CssLength{0, 0, 40, 7, 0};
         }, "w"},
        {"resolved while held by a layout", [](const UIWidgetPtr& w, const UIWidgetPtr& child) {
             w->holdLayoutVersions();
             child->setCssRecord(true, CssLength{0, 0, 40, 7, 0});
             w->releaseLayoutVersions();
         }, "child"},
        {"a resolved child added", [](const UIWidgetPtr& w, const UIWidgetPtr&) {
             const UIWidgetPtr added = std::make_shared<UIWidget>();
             added->setId("added");
             added->setCssRecord(true, CssLength{0, 0, 40, 7, 0});
             w->addChild(added);
         }, "added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(w, child);
        const UIWidgetPtr marked = root->recursiveGetChildById(c.marked);
        ASSERT_TRUE(marked);
        EXPECT_FALSE(stale(marked));
        root->markDescendantSizesStale();
        EXPECT_TRUE(stale(marked));
    }
    root->destroy();
}

// The walk goes 256 boxes deep below the box it starts at and leaves the boxes
// further down as they are; a box not displayed is left as it is with all below
// it. A walk cut short is not taken for one that left everything stale: the next
// walk goes down again (and finds nothing new to mark).
TEST_F(LayoutVersionTest, TheStaleWalkStopsAtItsDepthBoundAndSkipsBoxesNotDisplayed)
{
    const CssLength resolved{0, 0, 40, 7, 0};
    const CssLength marked{0, 0, 40, 0, 1};
    const UIWidgetPtr root = make("root");
    std::vector<UIWidgetPtr> nest;
    for (UIWidgetPtr parent = root; nest.size() < 260;) {
        parent = make("box" + std::to_string(nest.size() + 1), parent);
        nest.push_back(parent);
    }
    const UIWidgetPtr hidden = make("hidden", nest[0]);
    const UIWidgetPtr underHidden = make("underHidden", hidden);
    hidden->setDisplay(DisplayType::None);
    for (const UIWidgetPtr& each : nest)
        each->setCssRecord(true, resolved);
    for (const UIWidgetPtr& each : {hidden, underHidden})
        each->setCssRecord(true, resolved);
    root->markDescendantSizesStale();
    // box1 is walked at the first level, box257 at the 256th below it.
    for (size_t i = 0; i < nest.size(); ++i)
        EXPECT_EQ(nest[i]->getCssWidth(), i < 257 ? marked : resolved) << nest[i]->getId();
    EXPECT_EQ(hidden->getCssWidth(), resolved);
    EXPECT_EQ(underHidden->getCssWidth(), resolved);
    const uint64_t marks = root->getSubtreeMarksVersion();
    const uint64_t steps = UIWidget::layoutVersionSteps();
    root->markDescendantSizesStale();
    EXPECT_EQ(root->getSubtreeMarksVersion(), marks) << "nothing new to mark";
    EXPECT_EQ(UIWidget::layoutVersionSteps(), steps);
    EXPECT_EQ(nest[257]->getCssWidth(), resolved);
    // Walked again: a record resolved above the bound is marked by the next walk
    // from the box whose walk was cut short.
    nest[200]->setCssRecord(true, resolved);
    root->markDescendantSizesStale();
    EXPECT_EQ(nest[200]->getCssWidth(), marked);
    root->destroy();
}

} // namespace

// A box that leaves its parent while it holds the versions of changes under it
// (a script reached from its layout may move or remove it): the parent it left
// sees a change at once, the parent it joined sees the held ones when the box is
// done, and a box destroyed while holding hands nothing on.
TEST_F(LayoutVersionTest, ABoxLeavingItsParentWhileHoldingVersionsLeavesNoAncestorBehind)
{
    const CssLength fitting{1, 0, -1, 0, 1};
    {
        SCOPED_TRACE("removed");
        const auto [root, mid, w, sibling] = family();
        const UIWidgetPtr child = make("child", w);
        w->holdLayoutVersions();
        const uint64_t version = mid->getSubtreeVersion(), rootVersion = root->getSubtreeVersion();
        child->setCssRecord(true, fitting);
        child->setRect(Rect(0, 0, 20, 20));
        mid->removeChild(w);
        EXPECT_NE(mid->getSubtreeVersion(), version);
        EXPECT_NE(root->getSubtreeVersion(), rootVersion);
        const uint64_t after = root->getSubtreeVersion(), afterMarks = root->getSubtreeMarksVersion();
        w->releaseLayoutVersions();
        EXPECT_EQ(root->getSubtreeVersion(), after) << "nothing of w reaches the tree it left";
        EXPECT_EQ(root->getSubtreeMarksVersion(), afterMarks);
        w->destroy();
        root->destroy();
    }
    {
        SCOPED_TRACE("moved under another parent");
        const auto [root, mid, w, sibling] = family();
        const UIWidgetPtr child = make("child", w);
        w->holdLayoutVersions();
        sibling->addChild(w);
        const uint64_t version = sibling->getSubtreeVersion(), marks = sibling->getSubtreeMarksVersion();
        child->setCssRecord(true, fitting);
        child->setRect(Rect(0, 0, 20, 20));
        EXPECT_EQ(sibling->getSubtreeVersion(), version) << "held under w";
        w->releaseLayoutVersions();
        EXPECT_NE(sibling->getSubtreeVersion(), version);
        EXPECT_NE(sibling->getSubtreeMarksVersion(), marks);
        EXPECT_EQ(root->getSubtreeVersion(), sibling->getSubtreeVersion());
        root->destroy();
    }
    {
        SCOPED_TRACE("destroyed");
        const auto [root, mid, w, sibling] = family();
        const UIWidgetPtr child = make("child", w);
        w->holdLayoutVersions();
        child->setRect(Rect(0, 0, 20, 20));
        w->destroy();
        const uint64_t version = mid->getSubtreeVersion();
        w->releaseLayoutVersions();
        EXPECT_EQ(mid->getSubtreeVersion(), version);
        root->destroy();
    }
}
