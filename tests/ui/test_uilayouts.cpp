// Layout passes: anchors in dependency order, box layouts and the grid.
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/allocationcount.h"
#include "html/htmlnode.h"
#include "script/luabinder.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uifilestest.h"
#include "ui/uigridlayout.h"

namespace {

// Builds small widget trees whose rectangles the tests work out by hand. Rect edges are inclusive:
// the usual parent at (100, 50) of 200 x 100 ends at x 299 and y 149, which is where most of the
// numbers below come from. A child hung on an edge takes that very pixel, so neighbours joined by
// anchors overlap by one.
class LayoutTest : public UIFilesTest
{
protected:
    // A parent at (100, 50) of 200 x 100 with the layout.
    UIWidgetPtr parentWith(const UILayoutPtr& layout = nullptr)
    {
        // Callers that pass no layout use the one the new widget already has, which several tests
        // cast to UIAnchorLayout.
        const auto parent = make("parent");
        parent->setRect(Rect(100, 50, 200, 100));
        if (layout) {
            // Layout and parent are linked in both directions; each needs to know the other before
            // children are added.
            layout->setParent(parent);
            parent->setLayout(layout);
        }
        return parent;
    }
    // Makes a child that has its size before it joins the parent, so a pass run by addChild
    // already sees it. The position (0, 0) is only a start: it stays where no anchor or layout
    // places the child.
    UIWidgetPtr sized(const std::string& id, const UIWidgetPtr& parent, int w, int h)
    {
        const auto child = std::make_shared<UIWidget>();
        child->setId(id);
        child->setRect(Rect(0, 0, w, h));
        parent->addChild(child);
        return child;
    }
    // A hook of width x height at the parent's top left and a 10 x 10 "w" hung
    // below its bottom right edge.
    std::pair<UIWidgetPtr, UIWidgetPtr> hookAndFollower(const UIWidgetPtr& parent, const std::string& hookId,
                                                        int width, int height)
    {
        // The hook joins first, so "prev" of w would be the hook as well; the tests rely on the id
        // instead. For a hook of 30 x 20 in the usual parent, w lands at (129, 69): 100 + 30 - 1
        // and 50 + 20 - 1.
        const auto hook = sized(hookId, parent, width, height);
        const auto w = sized("w", parent, 10, 10);
        hook->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        hook->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        w->addAnchor(Fw::AnchorTop, hookId, Fw::AnchorBottom);
        w->addAnchor(Fw::AnchorLeft, hookId, Fw::AnchorRight);
        return {hook, w};
    }
};

// ---- anchors ----

TEST_F(LayoutTest, AnchorsHangOnTheParentsPaddingAndOnSiblings)
{
    const auto parent = parentWith();
    // The order is top, right, bottom, left, for margins too. With left 4, a child anchored to the
    // parent's left starts at 104.
    parent->setPaddingValues(3, 6, 7, 4);
    // A scroll of 2 moves the children up, so it is subtracted from each expected y below.
    parent->setVirtualOffset(Point(0, 2));
    const auto a = sized("a", parent, 30, 20);
    const auto b = sized("b", parent, 40, 20);
    a->setMarginValues(5, 0, 0, 0);
    a->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    b->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    b->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    // The top is 50 + 3 padding + 5 margin - 2 scroll = 56.
    EXPECT_EQ(a->getRect(), Rect(104, 50 + 3 + 5 - 2, 30, 20));
    // The left is a's last column, 104 + 30 - 1 = 133. The top has no margin: 50 + 3 - 2 = 51.
    EXPECT_EQ(b->getRect(), Rect(133, 51, 40, 20)) << "with margin 0 the two share a column";

    // Top and bottom both to the parent: stretched between the padding edges.
    const auto c = sized("c", parent, 10, 10);
    // Both margins count inwards, so the height of 10 given above is replaced: the child runs from
    // y 53 to 136 and is 84 high.
    c->setMarginValues(2, 0, 4, 0);
    c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    c->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    EXPECT_EQ(c->getY(), 50 + 3 + 2 - 2);
    // The parent's last row is 149. Padding 7, margin 4 and scroll 2 come off it, giving 136.
    EXPECT_EQ(c->getRect().bottom(), 149 - 7 - 4 - 2);
}

// An anchor whose target does not exist leaves its axis alone rather than placing the widget at
// some default.
TEST_F(LayoutTest, PrevOfTheFirstAndNextOfTheLastAreIgnored)
{
    const auto parent = parentWith();
    const auto first = sized("first", parent, 10, 10);
    const auto last = sized("last", parent, 10, 10);
    // These positions differ from (0, 0) and from each other, so a widget wrongly placed at an
    // origin or on its sibling would show.
    first->setRect(Rect(7, 8, 10, 10));
    last->setRect(Rect(9, 9, 10, 10));
    first->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    last->addAnchor(Fw::AnchorTop, "next", Fw::AnchorBottom);
    // An id that no child has behaves like a missing neighbour.
    last->addAnchor(Fw::AnchorLeft, "nobody", Fw::AnchorRight);
    EXPECT_EQ(first->getRect(), Rect(7, 8, 10, 10));
    EXPECT_EQ(last->getRect(), Rect(9, 9, 10, 10));
}

TEST_F(LayoutTest, HookedWidgetsArePlacedFirstWhateverTheirOrder)
{
    const auto parent = parentWith();
    const auto a = sized("a", parent, 10, 10);
    const auto b = sized("b", parent, 20, 10);
    // Updates are held while the anchors go in, as otherwise each addAnchor would run its own
    // pass. The one pass at the end then meets a, first in the child list, before the b it hangs
    // on has been placed.
    parent->getLayout()->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    a->addAnchor(Fw::AnchorTop, "b", Fw::AnchorBottom);
    b->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    b->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    parent->getLayout()->enableUpdates();
    // Enabling updates does not run a pass by itself, so one is asked for.
    parent->getLayout()->update();
    EXPECT_EQ(b->getRect(), Rect(100, 50, 20, 10));
    // This is b's new bottom right pixel: 100 + 20 - 1 = 119 and 50 + 10 - 1 = 59. Had a been
    // placed first, it would have used b's old rectangle at (0, 0) and landed at (19, 9).
    EXPECT_EQ(a->getRect(), Rect(119, 59, 10, 10));
}

// A widget in a loop still gets a place: the pass breaks the loop at the widget it started from,
// using the rectangle that widget had before. Widgets outside the loop are placed as usual.
TEST_F(LayoutTest, AnchorLoopsAreReportedOnceAndThePassGoesOn)
{
    const auto parent = parentWith();
    const auto a = sized("a", parent, 10, 10);
    const auto b = sized("b", parent, 10, 10);
    const auto c = sized("c", parent, 10, 10);
    a->setRect(Rect(0, 0, 10, 10));
    // The start at 50 makes the order visible: if a were placed from b's old rectangle it would
    // land at 59, not 18.
    b->setRect(Rect(50, 0, 10, 10));
    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorRight);
    c->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    layout->enableUpdates();
    layout->update();
    // The log names a, the first child, where the walk began and to which it came back.
    EXPECT_EQ(countLogs("Child 'a' of parent widget 'parent' is recursively anchored to itself, please fix this",
                        Fw::LogError), 1);
    // The old right edge of a is 0 + 10 - 1 = 9.
    EXPECT_EQ(b->getX(), 9) << "b against a's rect from before the pass";
    // The new right edge of b is 9 + 10 - 1 = 18. Since a now ends at 27, another full pass would
    // move b again, which is why the test goes on to check that things come to rest.
    EXPECT_EQ(a->getX(), 18) << "then a against b's new rect";
    EXPECT_EQ(c->getX(), 100);
    // The passes the moves ask for come to rest: the loop is not moved on and on.
    pump();
    // The position is taken after one pump and compared after another, so any drift from pass to
    // pass would show.
    const Rect settled = b->getRect();
    pump();
    EXPECT_EQ(b->getRect(), settled);
    EXPECT_EQ(countLogs("is recursively anchored to itself", Fw::LogError), 1);

    // A loop that does not pass through the first widget ends too.
    const auto d = sized("d", parent, 10, 10);
    // The new loop joins c and d, while the first child is still a, so a check that only looks for
    // a way back to the first widget would never end here.
    layout->disableUpdates();
    c->addAnchor(Fw::AnchorTop, "d", Fw::AnchorBottom);
    d->addAnchor(Fw::AnchorTop, "c", Fw::AnchorBottom);
    layout->enableUpdates();
    layout->update();
    // The count covers the whole test: one report from the loop of a and b, and at least one more
    // for c and d.
    EXPECT_GE(countLogs("is recursively anchored to itself", Fw::LogError), 2);
}

// Covers three rules of the pass count: an unchanged anchor costs nothing, a changed one costs one
// pass, and passes asked for while updates are held are lost.
TEST_F(LayoutTest, CentringRepeatedAnchorsAndHeldPasses)
{
    const auto parent = parentWith();
    // Odd sizes give an exact middle. Centre x is 100 and centre y is 50, so an 11 x 11 child runs
    // from 95 to 105 and from 45 to 55.
    parent->setRect(Rect(0, 0, 201, 101));
    const auto child = sized("child", parent, 11, 11);
    child->centerIn("parent");
    EXPECT_EQ(child->getRect().left(), 95);
    EXPECT_EQ(child->getRect().right(), 105);
    EXPECT_EQ(child->getRect().top(), 45);

    const auto layout = parent->getLayout();
    // Queued passes are run off first, as one finishing later would disturb the counts compared
    // below.
    pump();
    const uint32_t passes = layout->getUpdateCount();
    child->addAnchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
    EXPECT_EQ(layout->getUpdateCount(), passes) << "the same anchor again runs no pass";
    // A second anchor on the same edge replaces the first instead of joining it.
    child->addAnchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorLeft);
    EXPECT_EQ(layout->getUpdateCount(), passes + 1);
    // The child's middle now sits on x 0, so 5 of its 11 columns lie to the left of the parent.
    EXPECT_EQ(child->getRect().left(), -5);

    pump();
    const uint32_t held = layout->getUpdateCount();
    layout->disableUpdates();
    // Both ways of asking are tried, the immediate and the queued one. Whoever holds updates must
    // ask again after enabling them.
    layout->update();
    layout->updateLater();
    EXPECT_FALSE(layout->isUpdateScheduled()) << "held passes are dropped, not queued";
    EXPECT_EQ(layout->getUpdateCount(), held);
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(layout->getUpdateCount(), held + 1);
}

// An update asked for while one is running must not start inside it, since the outer pass is still
// walking the children. It is queued for the dispatcher instead, and the dispatcher limits how
// many such updates may follow one another.
TEST_F(LayoutTest, AnUpdateAskedForFromOnLayoutUpdateIsDeferredNotNested)
{
    const auto parent = parentWith();
    const auto child = sized("child", parent, 10, 10);
    child->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    // Adding the child and the anchor may leave a pass queued; it has to be gone before the
    // handler starts counting.
    pump();
    const auto layout = parent->getLayout();

    // Asked for once from the handler: it runs after this update has ended.
    run(R"(
calls, depth, deepest, updating = 0, 0, 0, true
parent.onLayoutUpdate = function(self)
  calls = calls + 1
  depth = depth + 1
  deepest = math.max(deepest, depth)
  updating = updating and self:getLayout():isUpdating()
  if calls == 1 then self:getLayout():update() end
  depth = depth - 1
end
)");
    // This runs the handler once. Its request finds the layout updating and is only scheduled, so
    // calls stays at 1 until the pump.
    layout->update();
    EXPECT_EQ(eval<int>("calls"), 1);
    EXPECT_TRUE(layout->isUpdateScheduled());
    EXPECT_FALSE(layout->isUpdating());
    pump();
    // The handler asks only on its first call, so the chain ends at two.
    EXPECT_EQ(eval<int>("calls"), 2) << "the deferred update runs in the same dispatcher pass";
    EXPECT_EQ(eval<int>("deepest"), 1) << "never nested";
    EXPECT_TRUE(eval<bool>("updating")) << "the handler runs inside the update";
    EXPECT_FALSE(layout->isUpdateScheduled());

    // Asked for from every update: a bounded run per dispatcher pass, one warning.
    run("calls = 0; parent.onLayoutUpdate = function(self) calls = calls + 1; self:getLayout():update() end");
    layout->update();
    pump();
    // One dispatcher pass runs the update that was queued and up to MaxChainedUpdates more that
    // follow from it.
    const int perPass = static_cast<int>(UILayout::MaxChainedUpdates) + 1;
    // The leading 1 is the direct update above, which ran before the dispatcher did.
    EXPECT_EQ(eval<int>("calls"), 1 + perPass);
    EXPECT_TRUE(layout->isUpdateScheduled()) << "the next waits for the next pass";
    pump();
    EXPECT_EQ(eval<int>("calls"), 2 + 2 * perPass);
    // The warning is not repeated for the second pump, although the limit was reached again.
    EXPECT_EQ(countLogs("layout of widget 'parent' asked for another update"), 1);
    // The child is still where its anchor puts it: cutting the chain short does not undo a
    // placement.
    EXPECT_EQ(child->getRect().top(), 50);
    // Without the handler nothing asks again, so the update still queued is the last one.
    run("parent.onLayoutUpdate = nil");
    pump();
    pump();
    EXPECT_FALSE(layout->isUpdateScheduled());
}

// A child moved by the pass itself must not queue another pass, or every move of a parent would
// cost two. A change of size does queue one, because widgets hung on that child may have been
// placed before it.
TEST_F(LayoutTest, APassThatOnlyMovesChildrenAsksForNoFurtherPass)
{
    const auto parent = parentWith();
    const auto a = sized("a", parent, 10, 10);
    const auto b = sized("b", parent, 20, 10);
    const auto stretched = sized("stretched", parent, 10, 10);
    a->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorRight);
    // Held at both sides, this child takes its width from the parent. It also closes a chain of
    // parent, a, b, stretched, so one pass has to get all four in order.
    stretched->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    stretched->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    stretched->addAnchor(Fw::AnchorTop, "b", Fw::AnchorBottom);
    pump();
    const auto layout = parent->getLayout();
    // Only from a quiet layout does the count below show what the move alone costs.
    ASSERT_FALSE(layout->isUpdateScheduled());

    // The parent moves: its pass moves every child, sizes kept.
    const uint32_t passes = layout->getUpdateCount();
    parent->setRect(Rect(120, 60, 200, 100));
    // The pass runs inside setRect, before any pump.
    EXPECT_EQ(layout->getUpdateCount(), passes + 1);
    EXPECT_EQ(a->getRect(), Rect(120, 60, 10, 10));
    // One pixel is shared with a at the corner: 120 + 10 - 1 = 129 and 60 + 10 - 1 = 69.
    EXPECT_EQ(b->getRect(), Rect(129, 69, 20, 10));
    // The top is b's last row, 69 + 10 - 1 = 78, and the width is the parent's 200.
    EXPECT_EQ(stretched->getRect(), Rect(120, 78, 200, 10));
    EXPECT_FALSE(layout->isUpdateScheduled()) << "children only moved by the pass ask for no second pass";

    // The parent widens: the stretched child changes size, so a second pass checks the rest.
    parent->setRect(Rect(120, 60, 260, 100));
    // The first pass has already set the new width; the queued one is there to check the others
    // against it.
    EXPECT_EQ(stretched->getRect(), Rect(120, 78, 260, 10));
    EXPECT_TRUE(layout->isUpdateScheduled());
    pump();
    EXPECT_EQ(a->getRect(), Rect(120, 60, 10, 10));
    EXPECT_EQ(b->getRect(), Rect(129, 69, 20, 10));
    EXPECT_EQ(stretched->getRect(), Rect(120, 78, 260, 10));

    // A child moved from outside the pass still asks for one.
    pump();
    // The layout is not running here, so the move counts as a disturbance and the anchors put the
    // child back.
    a->setRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(layout->isUpdateScheduled());
    pump();
    EXPECT_EQ(a->getRect(), Rect(120, 60, 10, 10));
}

// An anchor by id keeps the widget it found, yet answers as a look-up by id would
// after any change of the children or their ids.
TEST_F(LayoutTest, AnAnchorByIdFollowsTheWidgetTheIdNamesNow)
{
    // One way in which the id "x" can come to mean another widget while the anchor on it stays the
    // same.
    struct Case
    {
        const char* name;
        // Changes the children of parent, x the widget named "x"; answers the one
        // named "x" now.
        std::function<UIWidgetPtr(const UIWidgetPtr& parent, const UIWidgetPtr& x)> change;
    };
    // In each case the widget now called "x" is 30 x 20 at (0, 0), so its bottom right pixel is
    // (29, 19), far from the (129, 69) where w starts. An anchor still following the old widget
    // would therefore show.
    const std::vector<Case> cases = {
        {"a later sibling takes the id", [this](const UIWidgetPtr& parent, const UIWidgetPtr&) {
             // Two children share the id now; the look-up answers the later one, as the assertion
             // in the loop checks.
             return sized("x", parent, 30, 20);
         }},
        {"the one found is destroyed and another takes the id",
         [this](const UIWidgetPtr& parent, const UIWidgetPtr& x) {
             // Destroyed before the new one is made, so for a moment the anchor has no target at
             // all.
             x->destroy();
             return sized("x", parent, 30, 20);
         }},
        {"the one found moves to another parent, a sibling is renamed to the id",
         [this](const UIWidgetPtr& parent, const UIWidgetPtr& x) {
             // The old widget lives on and keeps its id, but under another parent, where this
             // layout must not find it.
             make("elsewhere")->addChild(x);
             const UIWidgetPtr z = sized("z", parent, 30, 20);
             z->setId("x");
             return z;
         }},
        {"the one found is renamed, a sibling is renamed to the id",
         [this](const UIWidgetPtr& parent, const UIWidgetPtr& x) {
             // The old widget is still a sibling here; only its name has changed.
             x->setId("renamed");
             const UIWidgetPtr z = sized("z", parent, 30, 20);
             z->setId("x");
             return z;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = parentWith();
        const auto [x, w] = hookAndFollower(parent, "x", 30, 20);
        pump();
        // The starting place has to be right first, or the anchor would have no earlier target to
        // let go of.
        ASSERT_EQ(w->getRect(), Rect(129, 69, 10, 10));
        const UIWidgetPtr named = c.change(parent, x);
        // The layout is compared with getChildById, so the case must really have changed what that
        // answers.
        ASSERT_EQ(parent->getChildById("x"), named);
        // The one now named sits at (0, 0), where no anchor moves it.
        parent->updateLayout();
        pump();
        EXPECT_EQ(w->getRect(), Rect(named->getRect().right(), named->getRect().bottom(), 10, 10));
        // Each case builds its own parent, also called "parent"; the old one goes before the next
        // is made.
        parent->destroy();
    }
}

// Anchors set again after clearAnchorsKeepingLast, with the layout's updates held
// as a page's position pass holds them: only the same ones in their order count as
// unchanged, and the widget has exactly the anchors set since.
TEST_F(LayoutTest, AnchorsSetAgainAreComparedWithTheClearedOnes)
{
    const auto parent = parentWith();
    const auto w = sized("w", parent, 10, 10);
    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    // Held until the test ends: adding anchors only records them and no pass places w in between.
    layout->disableUpdates();
    using Anchor = std::tuple<Fw::AnchorEdge, std::string, Fw::AnchorEdge>;
    const Anchor top{Fw::AnchorTop, "parent", Fw::AnchorTop};
    const Anchor left{Fw::AnchorLeft, "parent", Fw::AnchorLeft};
    const Anchor right{Fw::AnchorRight, "parent", Fw::AnchorRight};
    const Anchor bottom{Fw::AnchorBottom, "parent", Fw::AnchorBottom};
    // Has the same edges as left and differs only in the widget it hangs on, so a comparison that
    // skips the target would call it unchanged.
    const Anchor leftToPrev{Fw::AnchorLeft, "prev", Fw::AnchorLeft};
    const std::vector<Anchor> first = {top, left, right};
    // Goes to the layout directly, so exactly these calls, in this order, are what the layout
    // compares.
    auto add = [&](const std::vector<Anchor>& anchors) {
        for (const auto& [edge, id, to] : anchors)
            layout->addAnchor(w, edge, id, to);
    };
    // Reads the anchors back as tuples, which can be compared with the lists given to add.
    auto current = [&] {
        std::vector<Anchor> out;
        for (const UIAnchor& a : layout->getAnchors(w.get()))
            out.emplace_back(a.anchoredEdge, a.hookedWidgetId, a.hookedEdge);
        return out;
    };
    // The anchors set after the clearing, and whether they should count as the same as the list in
    // first.
    struct Case
    {
        const char* name;
        std::vector<Anchor> again;
        bool same;
    };
    // These cover both directions of a length difference: a shorter list that matches as far as it
    // goes, and a longer one that begins with the whole old list. Neither counts as the same.
    const std::vector<Case> cases = {
        {"the same", first, true},
        {"another order", {left, top, right}, false},
        {"one fewer", {top, left}, false},
        {"none", {}, false},
        {"one more", {top, left, right, bottom}, false},
        {"one retargeted", {top, leftToPrev, right}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full clear drops what the previous case left, so the anchors in first are all there is
        // to keep.
        layout->clearAnchors(w);
        add(first);
        // From here the old anchors serve only for comparison; they must not be reported by
        // getAnchors.
        layout->clearAnchorsKeepingLast(w);
        add(c.again);
        EXPECT_EQ(layout->anchorsSameAsCleared(w.get()), c.same);
        EXPECT_EQ(current(), c.again);
    }

    // Read while they are set again: only those set so far.
    layout->clearAnchorsKeepingLast(w);
    // The anchors kept at this point are the three of the last case. Only the new one may be seen,
    // even though the old list is longer.
    add({right});
    EXPECT_EQ(current(), std::vector<Anchor>{right});
    add({bottom});
    EXPECT_EQ(current(), (std::vector<Anchor>{right, bottom}));
}

// A placement that moved nothing is not worked out again while nothing it read
// has changed: each change below must still move the widget on the next pass.
TEST_F(LayoutTest, AHeldPlacementIsWorkedOutAgainWhenAnythingItReadChanged)
{
    // The change is a plain function pointer, so the lambdas below capture nothing and reach the
    // widgets only through their arguments.
    struct Case
    {
        const char* what;
        void (*change)(const UIWidgetPtr& parent, const UIWidgetPtr& hook, const UIWidgetPtr& w);
        Rect expected;
    };
    // parent (100, 50, 200 x 100); hook at its top left, 20 x 10; w hangs below the
    // hook's bottom right, and its right edge on the parent's right: (119 .. 299, 59).
    const Case cases[] = {
        {"nothing", [](const UIWidgetPtr&, const UIWidgetPtr&, const UIWidgetPtr&) {}, Rect(119, 59, 181, 10)},
        {"the hook moves", [](const UIWidgetPtr&, const UIWidgetPtr& hook, const UIWidgetPtr&) {
             // The hook now runs from y 55 to 64, and w hangs on 64.
             hook->setMarginValues(5, 0, 0, 0);
         }, Rect(119, 64, 181, 10)},
        {"the hook widens", [](const UIWidgetPtr&, const UIWidgetPtr& hook, const UIWidgetPtr&) {
             // The hook's last column is 129, so w loses 10 on the left: 299 - 129 + 1 = 171.
             hook->resize(30, 10);
         }, Rect(129, 59, 171, 10)},
        {"the parent widens", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) {
             // The parent's last column becomes 339, so w is 339 - 119 + 1 = 221 wide.
             parent->resize(240, 100);
         }, Rect(119, 59, 221, 10)},
        {"the parent's padding", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) {
             // The right edge to hang on moves in from 299 to 289; the width is 289 - 119 + 1 =
             // 171.
             parent->setPaddingRight(10);
         }, Rect(119, 59, 171, 10)},
        {"the parent scrolls", [](const UIWidgetPtr& parent, const UIWidgetPtr&, const UIWidgetPtr&) {
             // The scroll reaches w through the hook, which moves up by 4 and takes w from y 59 to
             // 55.
             parent->setVirtualOffset(Point(0, 4));
         }, Rect(119, 55, 181, 10)},
        {"the widget's margin", [](const UIWidgetPtr&, const UIWidgetPtr&, const UIWidgetPtr& w) {
             // The margin holds the right edge 7 short of the parent's: 181 - 7 = 174.
             w->setMarginValues(0, 7, 0, 0);
         }, Rect(119, 59, 174, 10)},
        {"another widget takes the hook's id", [](const UIWidgetPtr& parent, const UIWidgetPtr& hook, const UIWidgetPtr&) {
             // The old hook keeps its place and only loses its name. The new one, 40 x 20 at the
             // parent's top left, ends at (139, 69), which leaves w 299 - 139 + 1 = 161 columns.
             hook->setId("old");
             const auto other = std::make_shared<UIWidget>();
             other->setId("hook");
             other->setRect(Rect(0, 0, 40, 20));
             parent->insertChild(1, other);
             other->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
             other->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
         }, Rect(139, 69, 161, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parent = parentWith();
        const auto [hook, w] = hookAndFollower(parent, "hook", 20, 10);
        // With the left edge on the hook and the right edge on the parent, w depends on both, so a
        // change to either has to reach it.
        w->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        pump();
        // Placed again with nothing changed: held from here on.
        parent->getLayout()->update();
        // Proves the common start, 299 - 119 + 1 = 181 wide, so a wrong result below comes from
        // the change and not from the set-up.
        ASSERT_EQ(w->getRect(), Rect(119, 59, 181, 10));
        c.change(parent, hook, w);
        parent->getLayout()->update();
        // Follow-up passes queued by a change of size are run before the result is read.
        pump();
        EXPECT_EQ(w->getRect(), c.expected);
        parent->destroy();
    }
}

// A widget's anchors are found from the widget itself: each layout must still
// answer only for its own, as the widget goes from one parent to another, is
// anchored in two layouts at once, or its parent takes a new layout.
TEST_F(LayoutTest, EachAnchorLayoutAnswersForItsOwnAnchorsOfAWidget)
{
    // Both layouts are made without a parent and are linked to their widgets afterwards, l1 by
    // parentWith and l2 by hand.
    const auto l1 = std::make_shared<UIAnchorLayout>(nullptr);
    const auto l2 = std::make_shared<UIAnchorLayout>(nullptr);
    const auto p1 = parentWith(l1);
    const auto p2 = make("p2");
    p2->setRect(Rect(0, 0, 50, 50));
    l2->setParent(p2);
    p2->setLayout(l2);
    const auto w = sized("w", p1, 10, 10);
    w->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    w->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    EXPECT_TRUE(l1->hasAnchors(w.get()));
    // The anchors went to the layout of w's parent, and the other layout must not take them for
    // its own.
    EXPECT_FALSE(l2->hasAnchors(w.get()));

    p1->removeChild(w);
    // Taking a child out also drops its anchors in that layout, so they do not come back into
    // force if it returns.
    EXPECT_FALSE(l1->hasAnchors(w.get())) << "its anchors left with it";
    p2->addChild(w);
    w->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    EXPECT_FALSE(l1->hasAnchors(w.get()));
    // Only the new right anchor is there; the left and top ones from the first parent did not
    // travel along.
    ASSERT_EQ(l2->getAnchors(w.get()).size(), 1u);
    // The parent is 50 wide at x 0, so its last column is 49.
    EXPECT_EQ(w->getRect().right(), 49) << "placed by the new parent's anchors";

    // Anchored in both at once: each keeps its own.
    l1->addAnchor(w, Fw::AnchorTop, "parent", Fw::AnchorBottom);
    // The widget is not a child of p1 any more, yet its layout may still hold an anchor for it.
    ASSERT_EQ(l1->getAnchors(w.get()).size(), 1u);
    EXPECT_EQ(l1->getAnchors(w.get())[0].hookedEdge, Fw::AnchorBottom);
    ASSERT_EQ(l2->getAnchors(w.get()).size(), 1u);
    EXPECT_EQ(l2->getAnchors(w.get())[0].anchoredEdge, Fw::AnchorRight);
    // Removes only the first layout's anchor, though both are found from the same widget.
    l1->removeAnchors(w);
    EXPECT_FALSE(l1->hasAnchors(w.get()));
    EXPECT_TRUE(l2->hasAnchors(w.get()));

    // A new layout of the same parent knows none of the old one's anchors.
    const auto fresh = std::make_shared<UIAnchorLayout>(p2);
    // The widget stays a child of p2 throughout, so only the change of layout can explain the lost
    // anchors.
    p2->setLayout(fresh);
    EXPECT_FALSE(fresh->hasAnchors(w.get()));
    w->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    ASSERT_EQ(fresh->getAnchors(w.get()).size(), 1u);
    EXPECT_EQ(fresh->getAnchors(w.get())[0].anchoredEdge, Fw::AnchorBottom);
    EXPECT_FALSE(l2->hasAnchors(w.get())) << "the old layout let them go";
    // Placed by the fresh layout: the parent's last row is 0 + 50 - 1 = 49.
    EXPECT_EQ(w->getRect().bottom(), 49);
}

// ---- box layouts ----

TEST_F(LayoutTest, HorizontalBoxStacksVisibleChildrenWithSpacing)
{
    const auto layout = std::make_shared<UIHorizontalLayout>(nullptr);
    const auto parent = parentWith(layout);
    // Right 3 and left 2 differ, so the first child's place shows that the left one is used.
    parent->setPaddingValues(0, 3, 0, 2);
    layout->setSpacing(5);
    const auto a = sized("a", parent, 10, 8);
    const auto hidden = sized("hidden", parent, 99, 8);
    hidden->hide();
    const auto b = sized("b", parent, 20, 8);
    const auto c = sized("c", parent, 30, 8);
    // A box puts the next child after the last pixel, not on it as an anchor does: 102, then 102 +
    // 10 + 5 = 117, then 117 + 20 + 5 = 142. The hidden child adds neither its 99 nor a spacing.
    EXPECT_EQ(a->getX(), 102);
    EXPECT_EQ(b->getX(), 117);
    EXPECT_EQ(c->getX(), 142);
    EXPECT_EQ(a->getHeight(), 100) << "children without fixed size take the padding height";

    layout->setFitChildren(true);
    EXPECT_EQ(parent->getWidth(), 200) << "the fit waits one dispatcher pass";
    pump();
    // The visible widths make 60, two spacings 10 and the padding 5, so 75 in all.
    EXPECT_EQ(parent->getWidth(), 10 + 20 + 30 + 2 * 5 + 2 + 3);
    EXPECT_EQ(parent->getX(), 100);
}

// Across a row, a child without fixed size fills the padding box, while one with fixed size keeps
// its height and is placed by its text alignment, centred if that is not the bottom.
TEST_F(LayoutTest, BoxPlacementAcrossTheAxis)
{
    const auto layout = std::make_shared<UIHorizontalLayout>(nullptr);
    const auto parent = parentWith(layout);
    parent->setPaddingValues(10, 0, 10, 0);
    // The padding of 10 above and below leaves rows 60 to 139, 80 high.
    const int top = 60;
    const int paddingHeight = 80;

    const auto stretched = sized("stretched", parent, 10, 5);
    stretched->setMarginValues(4, 0, 0, 0);
    const auto tall = sized("tall", parent, 10, 500);
    tall->setFixedSize(true);
    const auto bottom = sized("bottom", parent, 10, 20);
    bottom->setFixedSize(true);
    bottom->setTextAlign(Fw::AlignBottom);
    bottom->setMarginValues(0, 0, 3, 0);
    const auto centred = sized("centred", parent, 10, 20);
    centred->setFixedSize(true);
    // The first passes stretched them before they had a fixed size.
    tall->resize(10, 500);
    bottom->resize(10, 20);
    centred->resize(10, 20);
    layout->update();
    // The margin of 4 comes off the height, leaving 76, and the 4 spare rows are split evenly
    // above and below.
    EXPECT_EQ(stretched->getY(), top + 2);
    EXPECT_EQ(stretched->getHeight(), paddingHeight - 4);
    // Centring alone would give (80 - 500) / 2 = -210 and push the top out of sight.
    EXPECT_EQ(tall->getY(), top) << "a centred child taller than the box is held at the top";
    // That is 135, so with its height of 20 the child starts at y 116.
    EXPECT_EQ(bottom->getRect().bottom(), 139 - 3 - 1);
    // Half of the spare height: (80 - 20) / 2 = 30.
    EXPECT_EQ(centred->getY(), top + 30);
}

// With the far edge as the start, the children are walked from last to first, so their order on
// screen stays that of the child list.
TEST_F(LayoutTest, AlignedToTheFarEdgeTheLastChildComesFirst)
{
    const auto layout = std::make_shared<UIHorizontalLayout>(nullptr);
    const auto parent = parentWith(layout);
    layout->setAlignRight(true);
    layout->setSpacing(4);
    const auto a = sized("a", parent, 10, 8);
    const auto b = sized("b", parent, 20, 8);
    b->setMarginValues(0, 2, 0, 0);
    layout->update();
    // The last child ends at 296 and so begins at 277.
    EXPECT_EQ(b->getRect().right(), 299 - 2 - 1);
    // The next one ends at 277 - 4 - 1 = 272, with the spacing between them.
    EXPECT_EQ(a->getRect().right(), b->getX() - 4 - 1);

    // Fitting walks backwards too: the parent takes the children's extent.
    layout->setFitChildren(true);
    pump();
    // Widths 30, margin 2 and spacing 4 make 36. The extent has to come out positive although the
    // walk goes from right to left.
    EXPECT_EQ(parent->getWidth(), 10 + 20 + 2 + 4);

    const auto column = std::make_shared<UIVerticalLayout>(nullptr);
    const auto tower = make("tower");
    tower->setRect(Rect(0, 0, 50, 300));
    column->setParent(tower);
    tower->setLayout(column);
    column->setAlignBottom(true);
    column->setFitChildren(true);
    sized("x", tower, 10, 40);
    sized("y", tower, 10, 60);
    pump();
    // The same backward walk on the other axis: 40 + 60 with no spacing, down from 300.
    EXPECT_EQ(tower->getHeight(), 100);
    EXPECT_GT(tower->getHeight(), 0);
}

TEST_F(LayoutTest, AVerticalBoxHasNoRightAlignedCase)
{
    // Bottom-aligned children of a row go to the bottom; right-aligned children of
    // a column are centred like any other fixed-size child.
    const auto column = std::make_shared<UIVerticalLayout>(nullptr);
    const auto parent = parentWith(column);
    parent->setPaddingValues(0, 0, 0, 0);
    const auto right = sized("right", parent, 30, 10);
    right->setFixedSize(true);
    right->setTextAlign(Fw::AlignRight);
    // The pass run by addChild had stretched the child to the column's width, so its own width is
    // set again once it is fixed.
    right->resize(30, 10);
    column->update();
    // Centred means 100 + (200 - 30) / 2 = 185; at the right edge it would be 270.
    EXPECT_EQ(right->getX(), parent->getX() + (parent->getWidth() - 30) / 2);
}

TEST_F(LayoutTest, LinesMovedThroughAColumnAllocateNothingOnceSteady)
{
    // Without counting, the checks for zero would pass and prove nothing.
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A console keeps its line widgets and moves the top one to the bottom for each
    // new line: the move, the column's layout, the lines' geometry events, their
    // index states and their styles allocate nothing once the lists they walk grew.
    const auto column = std::make_shared<UIVerticalLayout>(nullptr);
    const auto parent = parentWith(column);
    for (int i = 0; i < 12; ++i)
        sized("line" + std::to_string(i), parent, 180, 8)->setStyleFromNode(node("Line\n  height: 8\n"));
    // Lets the passes and style changes from building the lines finish outside the measured part.
    pump();
    // Moves the top line to the bottom, runs the work this queues and answers how many allocations
    // this thread made meanwhile. Child positions count from 1, so 12 is the last.
    const auto moveTopToBottom = [&] {
        const uint64_t before = testalloc::threadCount();
        parent->moveChildToIndex(parent->getChildByIndex(1), 12);
        pump();
        return testalloc::threadCount() - before;
    };
    // The first moves may still grow lists to their lasting size, so their counts are thrown away.
    for (int i = 0; i < 4; ++i)
        moveTopToBottom();
    // Twelve moves take every line through the top once, so none of them may allocate.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(moveTopToBottom(), 0u) << i;
    // Sixteen moves: line4 is on top, line3 at the bottom, each alternate one marked.
    EXPECT_EQ(parent->getChildByIndex(1)->getId(), "line4");
    // The places follow the order in the list: the first line at y 50, the twelfth after eleven
    // lines of 8, at 138.
    EXPECT_EQ(parent->getChildByIndex(1)->getY(), 50);
    EXPECT_EQ(parent->getChildByIndex(12)->getId(), "line3");
    EXPECT_EQ(parent->getChildByIndex(12)->getY(), 50 + 11 * 8);
    // The marks go by place, not by line, so each move has to flip them on lines that merely shift
    // up by one.
    EXPECT_TRUE(parent->getChildByIndex(1)->isAlternate());
    EXPECT_FALSE(parent->getChildByIndex(2)->isAlternate());
}

TEST_F(LayoutTest, FitChildrenResizesTheParentInTheSamePass)
{
    const auto layout = std::make_shared<UIVerticalLayout>(nullptr);
    const auto parent = parentWith(layout);
    parent->setRect(Rect(0, 0, 50, 100));
    // The layout's first passes are over before the listener exists, so they leave no events in
    // the list.
    pump();
    sized("a", parent, 10, 70);
    sized("b", parent, 10, 50);
    // Fitting only queues the resize, which leaves time to attach the listener before the pump
    // carries it out.
    layout->setFitChildren(true);
    run("listen(parent, 'onHeightChange', 'onResize')");
    pump();
    EXPECT_EQ(parent->getHeight(), 120);
    // A single change from 100 to 70 + 50 = 120: one height event and one resize event, with no
    // size in between.
    EXPECT_EQ(takeEvents(), "parent onHeightChange 120 100|parent onResize {0,0,50,100} {0,0,50,120}")
        << "the resize and its geometry events come in the pass that ran the layout";
    pump();
    EXPECT_EQ(takeEvents(), "") << "fitted: no further change";
}

TEST_F(LayoutTest, VerticalBoxAndStyleProperties)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 100, 300));
    // A layout can come from a style alone; the type names the class that is made, and the other
    // properties are set on it.
    w->applyStyle(node("W\n  layout:\n    type: verticalBox\n    spacing: 200\n    fit-children: false\n"));
    const auto layout = std::dynamic_pointer_cast<UIVerticalLayout>(w->getLayout());
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->isUIBoxLayout());
    EXPECT_FALSE(layout->isUIAnchorLayout());
    // The spacing wraps at 8 bits with a sign: 200 - 256 = -56. Values up to 127 are kept as
    // given.
    EXPECT_EQ(layout->getSpacing(), -56);
    layout->setSpacing(2);
    const auto a = sized("a", w, 30, 10);
    const auto b = sized("b", w, 30, 15);
    b->setFixedSize(true);
    b->setTextAlign(Fw::AlignLeft);
    b->setMarginValues(1, 0, 0, 6);
    b->resize(30, 15);
    layout->update();
    // Without a fixed size the child takes the full width of 100 and keeps its height.
    EXPECT_EQ(a->getRect(), Rect(0, 0, 100, 10));
    // The top is 10 for the first child, 2 spacing and 1 margin, so 13. Aligned left, the child
    // starts at its left margin of 6.
    EXPECT_EQ(b->getRect(), Rect(6, 13, 30, 15));

    // Equal size: nothing is queued and nothing changes.
    layout->setFitChildren(true);
    pump();
    // The fitted height ends where the last child does: 13 + 15 = 28.
    EXPECT_EQ(w->getHeight(), 28);
    const Rect before = w->getRect();
    layout->update();
    pump();
    EXPECT_EQ(w->getRect(), before);

    // Naming another type replaces the layout, so the old pointer in this test no longer describes
    // the widget.
    w->applyStyle(node("W\n  layout:\n    type: horizontalBox\n    align-right: true\n"));
    ASSERT_TRUE(std::dynamic_pointer_cast<UIHorizontalLayout>(w->getLayout()));
    EXPECT_TRUE(std::static_pointer_cast<UIHorizontalLayout>(w->getLayout())->isAlignRight());
}

// ---- grid ----

TEST_F(LayoutTest, GridCells)
{
    // One grid set-up in a parent 100 wide, with the places expected for its first children. Cells
    // are 16 high, as the rows of the first case show.
    struct Case
    {
        const char* name;
        int columns, lines, spacing, cellWidth;
        bool flow, autoSpacing;
        int children;
        std::vector<Point> expected; // top-left of each child, (-1, -1) for unplaced
    };
    // Flow finds its own columns: three cells of 30 with two gaps of 5 fill exactly 100, so the
    // fourth child starts a row at 50 + 16 + 5 = 71. Auto spacing shares what the cells leave,
    // (100 - 90) / 2 = 5, and uses it between rows too. Three columns by two lines hold six
    // children, so the last two stay unplaced. With no columns and one line, one child is placed.
    const std::vector<Case> cases = {
        {"defaults", 1, 0, 0, 16, false, false, 3, {{100, 50}, {100, 66}, {100, 82}}},
        {"flow", 1, 0, 5, 30, true, false, 10, {{100, 50}, {135, 50}, {170, 50}, {100, 71}}},
        {"auto spacing", 3, 0, 0, 30, false, true, 4, {{100, 50}, {135, 50}, {170, 50}, {100, 71}}},
        {"line limit", 3, 2, 0, 16, false, false, 8,
         {{100, 50}, {116, 50}, {132, 50}, {100, 66}, {116, 66}, {132, 66}, {-1, -1}, {-1, -1}}},
        {"no columns", 0, 1, 0, 16, false, false, 3, {{100, 50}, {-1, -1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        const auto layout = std::make_shared<UIGridLayout>(nullptr);
        const auto parent = parentWith(layout);
        parent->setRect(Rect(100, 50, 100, 300));
        layout->setNumColumns(c.columns);
        layout->setNumLines(c.lines);
        layout->setCellSpacing(c.spacing);
        layout->setCellWidth(c.cellWidth);
        layout->setFlow(c.flow);
        layout->setAutoSpacing(c.autoSpacing);
        std::vector<UIWidgetPtr> children;
        for (int i = 0; i < c.children; ++i) {
            children.push_back(sized("c" + std::to_string(i), parent, 1, 1));
            // Passes run while children were added may have placed this one already, so it is
            // moved to the mark for unplaced again.
            children.back()->setRect(Rect(-1, -1, 1, 1));
        }
        layout->update();
        // Walks the expected places, not the children: the flow case has ten children and checks
        // the first four.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(children[i]->getPosition(), c.expected[i]) << c.name << " child " << i;
        if (c.flow) {
            // Flow writes its result back over the single column set above; ten children in rows
            // of three need four lines.
            EXPECT_EQ(layout->getNumColumns(), 3) << c.name;
            EXPECT_EQ(layout->getNumLines(), 4) << c.name;
        }
        parent->destroy();
    }
}

TEST_F(LayoutTest, GridSkipsHiddenChildrenAndFitsItsHeight)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 100, 500));
    // The padding is 4 above and 6 below, different so that a mix-up would show.
    w->setPaddingValues(4, 0, 6, 0);
    w->applyStyle(node("W\n  layout:\n    type: grid\n    cell-size: 20 10\n    cell-spacing: 2\n"
                       "    num-columns: 2\n    fit-children: true\n"));
    const auto layout = std::dynamic_pointer_cast<UIGridLayout>(w->getLayout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->getCellSize(), Size(20, 10));
    pump();
    // Down from 500: 4 + 6 and no row.
    EXPECT_EQ(w->getHeight(), 10) << "no child: the vertical padding";

    const auto a = sized("a", w, 1, 1);
    sized("hidden", w, 1, 1)->hide();
    const auto b = sized("b", w, 1, 1);
    const auto c = sized("c", w, 1, 1);
    c->setMarginValues(1, 2, 3, 4);
    pump();
    // The second visible child takes the second column, 20 + 2 = 22.
    EXPECT_EQ(b->getPosition(), Point(22, 4)) << "hidden children leave no gap";
    // The third visible child opens the second row at 4 + 10 + 2 = 16. Its margins shrink it
    // inside the cell, so it sits at (4, 17) and is 14 x 6.
    EXPECT_EQ(c->getRect(), Rect(4, 4 + 12 + 1, 20 - 4 - 2, 10 - 1 - 3));
    // Two rows of 10 and one gap make 22, and the padding brings it to 32.
    EXPECT_EQ(w->getHeight(), 4 + 22 + 6);
}

} // namespace

namespace {

// ---- widgets built from pages: the CSS rules of the anchor pass ----

class PageBox : public UIWidget
{
public:
    // The node is what sets these boxes apart from the plain widgets of the tests above, which
    // follow the plain anchor rules.
    PageBox() { m_htmlNode = std::make_shared<HtmlNode>(); }
};

// Adds boxes that carry a page node, a display type and the flow flag, so the same anchors give
// the results of CSS. The parents stay plain widgets.
class PageLayoutTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        // Follows the base set-up and tells Lua that a PageBox is a UIWidget.
        g_lua.registerClass<PageBox, UIWidget>("PageBox");
    }
    // Works like sized, with the display type and the flow flag set before the box joins, so that
    // a pass run by addChild already treats it as part of the page.
    UIWidgetPtr page(const std::string& id, const UIWidgetPtr& parent, int w, int h, DisplayType display)
    {
        const auto box = std::make_shared<PageBox>();
        box->setId(id);
        box->setDisplayType(display);
        box->setInHtmlFlow(true);
        box->setRect(Rect(0, 0, w, h));
        parent->addChild(box);
        m_boxes.push_back(box);
        return box;
    }
    // Destroys the boxes before the base class takes down what they live in. The list also holds
    // boxes whose parent a test has already destroyed.
    void TearDown() override
    {
        for (const auto& box : m_boxes)
            box->destroy();
        LayoutTest::TearDown();
    }
    std::vector<UIWidgetPtr> m_boxes;
};

TEST_F(PageLayoutTest, SiblingEdgesAddAPixelAndBlockMarginsCollapse)
{
    const auto parent = parentWith();
    const auto a = page("a", parent, 30, 10, DisplayType::Inline);
    const auto b = page("b", parent, 30, 10, DisplayType::Inline);
    a->setRect(Rect(100, 50, 30, 10));
    b->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    // Plain widgets would share column 129; boxes in the flow stand side by side, so this one
    // starts at 130.
    EXPECT_EQ(b->getX(), a->getRect().right() + 1);

    struct Case
    {
        int above, below, expectedGap;
    };
    // Two positive margins give the larger, 10 and not 16. A negative one is taken off the
    // positive: 10 - 4 = 6. The lower box therefore starts at y 70, 66 and 60.
    for (const Case c : {Case{6, 10, 10}, Case{-4, 10, 6}, Case{0, 0, 0}}) {
        const auto p = parentWith();
        const auto x = page("x", p, 50, 10, DisplayType::Block);
        const auto w = page("w", p, 50, 10, DisplayType::Block);
        // The upper box has no anchor, so it stays here with its last row at 59.
        x->setRect(Rect(100, 50, 50, 10));
        x->setMarginValues(0, 0, c.above, 0);
        w->setMarginValues(c.below, 0, 0, 0);
        w->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
        EXPECT_EQ(w->getY(), x->getRect().bottom() + c.expectedGap + 1) << c.above << " / " << c.below;
        p->destroy();
    }
}

TEST_F(PageLayoutTest, ACentredLineIsCentredAsAWholeUntilItIsFull)
{
    struct Case
    {
        int parentWidth;
        int expectedLeft;
    };
    // Three inline boxes 20 wide: all three fit in 100 and the line 20..79 is
    // centred; in 50 only two fit and the line 5..44 is centred. The first box
    // moves left by half of what the rest of its line adds.
    for (const Case c : {Case{100, 20}, Case{50, 5}}) {
        const auto parent = parentWith();
        parent->setRect(Rect(0, 0, c.parentWidth, 40));
        // The parent's own alignment is what centres the line, so the case means nothing without
        // it.
        ASSERT_EQ(parent->getTextAlign(), Fw::AlignCenter);
        const auto first = page("first", parent, 20, 10, DisplayType::Inline);
        page("second", parent, 20, 10, DisplayType::Inline);
        page("third", parent, 20, 10, DisplayType::Inline);
        // Only the first box is anchored; the other two matter through their widths alone.
        first->addAnchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
        // Alone, the first box would sit at 40 in a parent of 100, and the other two move it left
        // by 40 / 2. In 50 it would sit at 15, and the one box that still fits moves it by 20 / 2.
        EXPECT_EQ(first->getX(), c.expectedLeft) << c.parentWidth;
        parent->destroy();
    }
}

TEST_F(PageLayoutTest, AutoMarginsCentreABlockInItsParent)
{
    const auto parent = parentWith();
    parent->setRect(Rect(0, 0, 100, 40));
    parent->setDisplayType(DisplayType::Block);
    const auto box = page("box", parent, 20, 10, DisplayType::Block);
    // The free width, 100 - 20 = 80, is shared by the automatic margins, so 40 goes to the left
    // although the box is anchored to the left edge.
    box->setMarginLeftAuto();
    box->setMarginRightAuto();
    box->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    EXPECT_EQ(box->getX(), 40);
    EXPECT_EQ(box->getWidth(), 20);

    // Only the left one automatic: pushed to the right edge.
    const auto right = page("right", parent, 20, 10, DisplayType::Block);
    right->setMarginLeftAuto();
    right->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    // The one automatic margin takes all 80 free columns, so the box covers 80 to 99.
    EXPECT_EQ(right->getRect().right(), 99);
}

TEST_F(PageLayoutTest, AnInlineBoxDropsToTheMiddleOfATallerLine)
{
    const auto parent = parentWith();
    parent->setRect(Rect(0, 0, 200, 100));
    const auto w = page("w", parent, 20, 10, DisplayType::Inline);
    const auto tall = page("tall", parent, 20, 30, DisplayType::Inline);
    // Hung on w before w gets its own anchor, so the pass that places w already knows the taller
    // box on its line.
    tall->addAnchor(Fw::AnchorVerticalCenter, "w", Fw::AnchorVerticalCenter);
    w->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    // The heights are measured from first to last row, 29 and 9, and half the difference is 10.
    EXPECT_EQ(w->getY(), (29 - 9) / 2);
}

TEST_F(PageLayoutTest, InsetsMoveRelativeBoxes)
{
    const auto parent = parentWith();
    parent->setRect(Rect(0, 0, 200, 100));
    const auto box = page("box", parent, 20, 10, DisplayType::Block);
    box->setPositionType(PositionType::Relative);
    // Index 0 is the top and index 3 the left, the same order as margins and padding.
    box->setInset(0, CssLength{2, 7, 7, 0, 0});
    box->setInset(3, CssLength{2, 5, 5, 0, 0});
    box->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    box->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    // The anchors alone would give (0, 0); a relative box is then shifted from there by its
    // insets, 5 to the right and 7 down.
    EXPECT_EQ(box->getPosition(), Point(5, 7));
}

} // namespace
