// The tree of children: positions, insertion maths, moves, reorders, the id index
// and its script fields, destruction, focus among siblings, locks and grabs.
#include <vector>

#include "uitest.h"

namespace {

// Checks how a parent keeps its children: their order and numbering, the lookup by id, focus,
// locks, and who keeps a widget alive. Most tests build a small parent, apply one operation and
// compare a string that joins each id with the position the child itself stores, so a wrong order
// and a stale number both show. A refused operation is expected to log a message and change
// nothing. The lifetime tests watch through weak pointers and first pump the events, then collect
// script garbage, since both can still hold a widget. The focus tests start with automatic focus
// off, so that the focus moves only when asked.
std::string ids(const UIWidgetPtr& parent)
{
    std::string out;
    for (const auto& child : parent->getChildren())
        out += (out.empty() ? "" : ",") + child->getId() + ":" + std::to_string(child->getChildIndex());
    return out;
}

class TreeTest : public UITest
{
protected:
    // A parent with children a, b, c.
    UIWidgetPtr threeChildren()
    {
        auto parent = make("parent");
        for (const char* id : {"a", "b", "c"})
            make(id, parent);
        return parent;
    }
};

TEST_F(TreeTest, PositionsAreOneBasedAndRenumbered)
{
    auto parent = threeChildren();
    EXPECT_EQ(ids(parent), "a:1,b:2,c:3");
    // This pointer keeps b alive after its removal, so that its cleared index and parent can be
    // read and the second removal has a widget to refuse.
    auto b = parent->getChildById("b");
    parent->removeChild(b);
    EXPECT_EQ(ids(parent), "a:1,c:2");
    EXPECT_EQ(b->getChildIndex(), -1);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(parent->getChildById("b"), nullptr);

    parent->removeChild(b);
    EXPECT_EQ(countLogs("attempt to remove an unknown child from a UIWidget"), 1);
    parent->addChild(parent->getChildById("a"));
    EXPECT_EQ(countLogs("attempt to add a child again into a UIWidget"), 1);
    parent->addChild(nullptr);
    EXPECT_EQ(countLogs("attempt to add a null child into a UIWidget"), 1);
    EXPECT_NE(parent->getLayout(), nullptr) << "the first child brings an anchor layout";
}

TEST_F(TreeTest, InsertIndexMaths)
{
    struct Case
    {
        int index;
        const char* order;
    };
    // A positive index is the one-based position the new child gets, and 0 appends. A negative one
    // is added to the count of children before the insertion: -1 with three children gives slot 2
    // from zero, in front of c. Values past either end are clamped to it.
    for (const Case& c : std::vector<Case>{{0, "a,b,c,x"}, {-1, "a,b,x,c"}, {99, "a,b,c,x"}, {1, "x,a,b,c"},
                                           {2, "a,x,b,c"}, {-3, "x,a,b,c"}, {-99, "x,a,b,c"}}) {
        auto parent = threeChildren();
        auto x = make("x");
        parent->insertChild(c.index, x);
        std::string order;
        for (const auto& child : parent->getChildren())
            order += (order.empty() ? "" : ",") + child->getId();
        EXPECT_EQ(order, c.order) << "index " << c.index;
        // The position is checked three ways: the number the child stores, the parent's own
        // lookup, and the slot in the list, which counts from zero and so lies one lower.
        EXPECT_EQ(x->getChildIndex(), parent->getChildIndex(x));
        EXPECT_EQ(parent->getChildren()[static_cast<size_t>(x->getChildIndex() - 1)], x);
    }
}

TEST_F(TreeTest, InsertingAWidgetOfAnotherParentMovesIt)
{
    auto first = threeChildren();
    auto other = make("other");
    make("o1", other);
    make("o2", other);
    // "b" stands at position 2 of its parent, the position asked for here.
    auto b = first->getChildById("b");
    // A shortcut that compared positions alone would take b as already in place and leave it under
    // its old parent. The insertion has to take it out there first, which moves c from 3 to 2, and
    // then shift o2 to 3.
    other->insertChild(2, b);
    EXPECT_EQ(b->getParent(), other);
    EXPECT_EQ(ids(other), "o1:1,b:2,o2:3");
    EXPECT_EQ(ids(first), "a:1,c:2");
    EXPECT_FALSE(first->hasChild(b));
}

TEST_F(TreeTest, MovesAndReorders)
{
    auto parent = threeChildren();
    auto a = parent->getChildById("a");
    auto c = parent->getChildById("c");
    // The index is the final position, counted after the child has left its old one: a goes to 3
    // while b and c each move down by one.
    parent->moveChildToIndex(a, 3);
    EXPECT_EQ(ids(parent), "b:1,c:2,a:3");
    // Raising puts a child at the end of the list and lowering puts it at the front; the others
    // keep their order among themselves.
    parent->raiseChild(parent->getChildById("b"));
    EXPECT_EQ(ids(parent), "c:1,a:2,b:3");
    c->raise();
    EXPECT_EQ(ids(parent), "a:1,b:2,c:3");
    c->lower();
    EXPECT_EQ(ids(parent), "c:1,a:2,b:3");

    // Valid positions run from 1 to the count of children, so with three children 0 and 4 are the
    // nearest values outside. Unlike an insertion, a move does not clamp: it logs and leaves the
    // order as it was.
    for (int bad : {0, 4}) {
        parent->moveChildToIndex(a, bad);
        EXPECT_EQ(countLogs("moving a to index " + std::to_string(bad) + " on parent"), 1);
    }
    EXPECT_EQ(ids(parent), "c:1,a:2,b:3");
    parent->lowerChild(make("stranger"));
    EXPECT_EQ(countLogs("cannot find child"), 1);

    parent->reorderChildren({a, parent->getChildById("b"), c});
    EXPECT_EQ(ids(parent), "a:1,b:2,c:3");
}

TEST_F(TreeTest, ReorderAcceptsOnlyAPermutationOfTheChildren)
{
    auto parent = threeChildren();
    auto a = parent->getChildById("a");
    auto b = parent->getChildById("b");
    auto c = parent->getChildById("c");
    auto stranger = make("stranger");
    // A comparison of lengths would catch only the first and last list. The three in between have
    // the right length but hold a repeated child, a widget of no parent and a null, so each entry
    // has to be checked before the order is touched.
    const std::vector<std::vector<UIWidgetPtr>> refused = {
        {a, b}, {a, b, b}, {a, b, stranger}, {a, b, nullptr}, {a, b, c, c}};
    for (const auto& list : refused)
        parent->reorderChildren(list);
    EXPECT_EQ(countLogs("Invalid parameter for reorderChildren"), static_cast<int>(refused.size()));
    EXPECT_EQ(ids(parent), "a:1,b:2,c:3");
    EXPECT_EQ(stranger->getParent(), nullptr);
}

TEST_F(TreeTest, IdsIndexChildrenAndNameScriptFields)
{
    auto parent = make("parent");
    auto child = make("child", parent);
    run("listen(child, 'onIdChange')");
    // The parent's script object gets a field named after the child's id, so a rename has to clear
    // the old field and set the new one along with the index.
    EXPECT_TRUE(eval<bool>("parent.child == child"));
    child->setId("renamed");
    EXPECT_EQ(takeEvents(), "renamed onIdChange renamed");
    EXPECT_TRUE(eval<bool>("parent.child == nil and parent.renamed == child"));
    EXPECT_EQ(parent->getChildById("renamed"), child);
    EXPECT_EQ(parent->getChildById("child"), nullptr);

    // Two children with one id: the index holds the later; removing either drops it.
    auto twin = make("renamed", parent);
    EXPECT_EQ(parent->getChildById("renamed"), twin);
    parent->removeChild(child);
    EXPECT_EQ(parent->getChildById("renamed"), nullptr);
    EXPECT_TRUE(eval<bool>("parent.renamed == nil"));
}

TEST_F(TreeTest, DestroyLeavesTheParentFirstAndReleasesTheSubtreeOnce)
{
    auto root = make("root1");
    auto panel = make("panel", root);
    auto button = make("button", panel);
    int callbacks = 0;
    panel->addOnDestroyCallback("count", [&] { ++callbacks; });
    panel->addOnDestroyCallback("count", [&] { callbacks += 100; }); // a taken name is kept
    // The handler records what it sees while it runs: no parent, and a root with no children. The
    // panel is thus unlinked before its own onDestroy, and the expected order shows that its
    // button is told first.
    run(R"(
panel.onDestroy = function(self)
  events[#events + 1] = 'panel onDestroy parent=' .. tostring(self:getParent()) .. ' rootChildren=' .. root1:getChildCount()
end
listen(button, 'onDestroy')
)");
    // Only button holds this widget once the block ends, so it lives exactly as long as the
    // destroyed tree keeps its children.
    std::weak_ptr<UIWidget> weakLoose;
    {
        auto loose = std::make_shared<UIWidget>();
        button->addChild(loose);
        weakLoose = loose;
    }
    panel->destroy();
    EXPECT_EQ(takeEvents(), "button onDestroy|panel onDestroy parent=nil rootChildren=0");
    // One call shows that the second registration was ignored: replacing the first would give 100,
    // running both 101.
    EXPECT_EQ(callbacks, 1);
    for (const auto& w : {panel, button}) {
        EXPECT_TRUE(w->isDestroyed());
        EXPECT_FALSE(w->isExplicitlyEnabled());
        EXPECT_FALSE(w->isExplicitlyVisible());
        EXPECT_EQ(w->getParent(), nullptr);
        EXPECT_TRUE(w->getChildren().empty());
        EXPECT_EQ(w->getLayout(), nullptr);
        EXPECT_EQ(w->getFocusedChild(), nullptr);
    }

    panel->destroy();
    EXPECT_EQ(countLogs("Attempt to destroy widget 'panel' (" + panel->getSource() + ") two times"), 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(takeEvents(), "");

    // Nothing but the destroyed tree held the loose grandchild: the cycle is broken.
    run("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(weakLoose.expired());
}

// Children own nothing above them: a subtree taken out of the tree and dropped is
// freed without destroy, however it left.
TEST_F(TreeTest, ASubtreeTakenOutAndDroppedIsFreed)
{
    struct Case
    {
        const char* name;
        void (*takeOut)(const UIWidgetPtr& parent, const UIWidgetPtr& child);
    };
    // None of the lambdas captures anything, which lets them convert to the plain function pointer
    // of the struct. In the last case the new parent is a temporary: the child's link up does not
    // own it, so it dies as soon as the call ends.
    const Case cases[] = {
        {"removeChild", [](const UIWidgetPtr& parent, const UIWidgetPtr& child) { parent->removeChild(child); }},
        {"setParent(nil)", [](const UIWidgetPtr&, const UIWidgetPtr& child) { child->setParent(nullptr); }},
        {"removeChildren", [](const UIWidgetPtr& parent, const UIWidgetPtr&) { parent->removeChildren(); }},
        {"moved to a dropped parent",
         [](const UIWidgetPtr&, const UIWidgetPtr& child) { child->setParent(std::make_shared<UIWidget>()); }},
    };
    const auto parent = make("keeper");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::weak_ptr<UIWidget> weakChild, weakGrandchild;
        {
            const auto child = std::make_shared<UIWidget>();
            const auto grandchild = std::make_shared<UIWidget>();
            parent->addChild(child);
            child->addChild(grandchild);
            // With the focus on it, the child is also known to its parent as the focused child,
            // and that link has to be let go as well when it leaves.
            child->focus();
            weakChild = child;
            weakGrandchild = grandchild;
            // The link up still answers while the parent lives.
            EXPECT_EQ(grandchild->getParent(), child);
            EXPECT_EQ(child->getParent(), parent);
            EXPECT_EQ(grandchild->getRootParent(), parent);
            test.takeOut(parent, child);
        }
        // Deferred events hold their widgets until they run, and the call-outs'
        // script objects until they are collected.
        pump();
        run("collectgarbage()");
        EXPECT_TRUE(weakChild.expired());
        EXPECT_TRUE(weakGrandchild.expired());
        EXPECT_EQ(parent->getChildCount(), 0);
    }
}

// A child kept by someone else outlives a parent that was dropped: it is left
// without a parent, and what reads the parent finds none.
TEST_F(TreeTest, AChildOutlivesItsDroppedParent)
{
    const auto child = make("kept");
    std::weak_ptr<UIWidget> weakParent;
    {
        const auto parent = std::make_shared<UIWidget>();
        // A sibling in front puts the kept child at position 2 with a previous widget, so the -1
        // and the null expected later are real changes.
        parent->addChild(std::make_shared<UIWidget>());
        parent->addChild(child);
        weakParent = parent;
        EXPECT_EQ(child->getChildIndex(), 2);
        EXPECT_NE(child->getPrevWidget(), nullptr);
    }
    pump();
    run("collectgarbage()");
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getChildIndex(), -1);
    EXPECT_EQ(child->getRootParent(), child);
    EXPECT_EQ(child->getPrevWidget(), nullptr);
    EXPECT_EQ(child->getAnchoredLayout(), nullptr);
    // These three calls have no expectation of their own: each would normally go through the
    // parent, and the test passes if they return when there is none.
    child->updateParentLayout();
    child->focus();
    child->raise();
    // A new parent takes it as any parentless widget.
    const auto next = make("next");
    next->addChild(child);
    EXPECT_EQ(child->getParent(), next);
    EXPECT_EQ(child->getChildIndex(), 1);
}

// Widgets a script made and let go of are freed with their subtree, the script
// fields that name children included.
TEST_F(TreeTest, AScriptWidgetTheScriptLetsGoIsFreed)
{
    make("holder");
    // Despite its name, weakTest is an ordinary table that holds both widgets strongly, so they
    // stay until it is set to nil. The ids also make panel a field of holder and button a field of
    // panel, and the note adds a field that names no child.
    run(R"(
local panel = UIWidget.create()
panel:setId('panel')
holder:addChild(panel)
local button = UIWidget.create()
button:setId('button')
panel:addChild(button)
panel.note = 'fields table'
weakTest = { panel = panel, button = button }
)");
    std::weak_ptr<UIWidget> weakPanel = eval<UIWidgetPtr>("weakTest.panel");
    std::weak_ptr<UIWidget> weakButton = eval<UIWidgetPtr>("weakTest.button");
    EXPECT_EQ(eval<UIWidgetPtr>("holder.panel.button"), weakButton.lock());
    run("holder:removeChild(weakTest.panel); weakTest = nil");
    pump();
    // Finalizing one script object can be what releases the next, panel before button, so the
    // collection is repeated.
    run("collectgarbage(); collectgarbage(); collectgarbage()");
    EXPECT_TRUE(weakPanel.expired());
    EXPECT_TRUE(weakButton.expired());
}

TEST_F(TreeTest, CreationSourceSkipsLibraryFrames)
{
    // Each result goes through a local before it is returned. With "return inner()" Lua would make
    // a tail call and drop the caller's frame, and the frames this test wants skipped would not be
    // on the stack.
    run(R"(
function inner() local w = UIWidget.create() return w end
function outer() local w = inner() return w end
)", "@/corelib/ui.lua");
    run(R"(
function build()
  local w = outer()
  return w
end
made = build()
)", "@/modules/panel.lua");
    EXPECT_EQ(eval<std::string>("made:getSource()"), "/modules/panel.lua:3");
}

class FocusTest : public UITest
{
protected:
    // Children a, b, c, d of a parent with no automatic focus.
    void SetUp() override
    {
        UITest::SetUp();
        parent = make("parent");
        // The policy is set before the children are made, so that none of them takes the focus on
        // being added.
        parent->setAutoFocusPolicy(Fw::AutoFocusNone);
        for (const char* id : {"a", "b", "c", "d"})
            make(id, parent);
    }
    UIWidgetPtr child(const char* id) { return parent->getChildById(id); }
    std::string focused() { return parent->getFocusedChild() ? parent->getFocusedChild()->getId() : "none"; }

    UIWidgetPtr parent;
};

TEST_F(FocusTest, NextAndPreviousSkipDisabledHiddenAndUnfocusable)
{
    run("listen(a, 'onFocusChange') listen(d, 'onFocusChange') listen(parent, 'onChildFocusChange')");
    parent->focusChild(child("a"), Fw::KeyboardFocusReason);
    child("b")->setEnabled(false);
    child("c")->setVisible(false);
    // Drops the events of the preparation, so that the next check sees only those of the one focus
    // change.
    takeEvents();
    parent->focusNextChild(Fw::KeyboardFocusReason, true);
    EXPECT_EQ(focused(), "d");
    // The child that gains the focus is told first, then the one that loses it, then the parent
    // with the new child, the old one and the reason.
    EXPECT_EQ(takeEvents(), "d onFocusChange true 1|a onFocusChange false 1|parent onChildFocusChange d a 1");
    EXPECT_TRUE(child("d")->isFocused());
    EXPECT_FALSE(child("a")->isFocused());

    struct Case
    {
        const char* from;
        bool next;
        bool rotate;
        const char* to;
    };
    // With b disabled and c hidden, only a and d can take the focus. Without rotation a search
    // that runs off the end leaves the focus where it is; with rotation it goes on from the other
    // end, so d leads to a.
    for (const Case& c : std::vector<Case>{{"d", true, false, "d"},
                                           {"d", true, true, "a"},
                                           {"a", false, false, "a"},
                                           {"a", false, true, "d"},
                                           {"d", false, false, "a"}}) {
        parent->focusChild(child(c.from), Fw::ActiveFocusReason);
        if (c.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        EXPECT_EQ(focused(), c.to) << c.from << (c.next ? " next" : " previous") << (c.rotate ? " rotate" : "");
    }

    child("d")->setFocusable(false);
    parent->focusChild(child("a"), Fw::ActiveFocusReason);
    parent->focusNextChild(Fw::KeyboardFocusReason, true);
    EXPECT_EQ(focused(), "a") << "no other candidate";

    parent->focusChild(make("stranger"), Fw::ActiveFocusReason);
    EXPECT_EQ(countLogs("Attempt to focus an unknown child in a UIWidget"), 1);
    EXPECT_EQ(focused(), "a");
}

TEST_F(FocusTest, LosingTheFocusedChildFocusesThePreviousOneWrapping)
{
    parent->setAutoFocusPolicy(Fw::AutoFocusLast);
    parent->focusChild(child("a"), Fw::ActiveFocusReason);
    // a is the first child, so nothing stands before it and the search backwards goes round to d.
    parent->removeChild(child("a"));
    EXPECT_EQ(focused(), "d") << "wraps to the last child";

    child("d")->setVisible(false);
    EXPECT_EQ(focused(), "c") << "hiding the focused child moves the focus back";

    parent->setAutoFocusPolicy(Fw::AutoFocusNone);
    // b is still enabled and visible, so the empty focus comes from the policy and not from a lack
    // of candidates.
    parent->removeChild(child("c"));
    EXPECT_EQ(focused(), "none");
}

TEST_F(FocusTest, FocusWithParentsFocusesTheWholeChain)
{
    auto inner = make("inner", child("b"));
    // Called without a reason, it records the mouse reason. Being active depends on the whole
    // chain: inner has the focus in b and b has it in the parent, while a has none and stays
    // inactive.
    inner->focusWithParents();
    EXPECT_EQ(child("b")->getFocusedChild(), inner);
    EXPECT_EQ(focused(), "b");
    EXPECT_EQ(inner->getLastFocusReason(), Fw::MouseFocusReason);
    EXPECT_TRUE(inner->isActive()) << "enabled and focused all the way up";
    EXPECT_FALSE(child("a")->isActive());
}

TEST_F(FocusTest, LocksDisableTheOtherChildren)
{
    parent->lockChild(child("b"));
    EXPECT_TRUE(child("b")->isExplicitlyEnabled());
    for (const char* id : {"a", "c", "d"})
        EXPECT_FALSE(child(id)->isExplicitlyEnabled()) << id;
    EXPECT_EQ(focused(), "b");
    EXPECT_TRUE(parent->isChildLocked(child("b")));

    // Locks stack up: c's lock disables b, which holds the earlier one. Releasing c makes b's lock
    // active again, and that in turn disables c; the children are all enabled only when the last
    // lock goes.
    child("c")->lock();
    EXPECT_FALSE(child("b")->isExplicitlyEnabled()) << "the newest lock is active";
    child("c")->unlock();
    EXPECT_TRUE(child("b")->isExplicitlyEnabled()) << "the previous lock comes back";
    EXPECT_FALSE(child("c")->isExplicitlyEnabled());

    parent->unlockChild(child("b"));
    for (const char* id : {"a", "b", "c", "d"})
        EXPECT_TRUE(child(id)->isExplicitlyEnabled()) << id;

    parent->lockChild(make("stranger"));
    EXPECT_EQ(countLogs("cannot find child"), 1);

    // Keeps a alive past removeChildren. The lock on b disabled it, and leaving the parent does
    // not undo that.
    auto a = child("a");
    parent->lockChild(child("b"));
    parent->removeChildren();
    EXPECT_FALSE(a->isExplicitlyEnabled()) << "removed children stay disabled";
    EXPECT_EQ(parent->getChildCount(), 0);
}

TEST_F(FocusTest, GrabsReturnToTheRootOnlyFromTheReceiver)
{
    child("a")->grabMouse();
    child("b")->grabKeyboard();
    // b does not hold the mouse, so its release is ignored and a keeps it. The two grabs are
    // separate: giving up the mouse leaves the keyboard with b until b is destroyed, which hands
    // it back to the root.
    child("b")->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), child("a"));
    child("a")->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), child("b"));
    child("b")->destroy();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());
}

} // namespace
