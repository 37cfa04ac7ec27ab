// The fourteen state bits with their cascades, the deferred index states, "$"
// state styles and the one-pass layout hold.
#include <sstream>

#include "core/qxmldocument.h"
#include "ui/uilayout.h"
#include "uitest.h"

namespace {

using StatesTest = UITest;

// Which of the position bits a widget has, as "first middle last alternate" flags.
std::string positionBits(const UIWidgetPtr& w)
{
    // Each bit has a fixed column and a dash when unset, so an only child reads "F-LA" and a
    // failure shows all four bits at once.
    std::string out;
    out += w->isFirst() ? 'F' : '-';
    out += w->isMiddle() ? 'M' : '-';
    out += w->isLast() ? 'L' : '-';
    out += w->isAlternate() ? 'A' : '-';
    return out;
}

TEST_F(StatesTest, PositionBitsFollowTheChildren)
{
    auto orphan = make("orphan");
    orphan->refreshAllStates();
    // Without a parent a widget is neither first nor last and therefore counts as middle. It is
    // active all the same, though not focused.
    EXPECT_EQ(positionBits(orphan), "-M--");
    EXPECT_TRUE(orphan->isActive());
    EXPECT_FALSE(orphan->isFocused());

    auto parent = make("parent");
    auto a = make("a", parent);
    // An only child is first and last together. Alternate marks the odd positions, counted from 1.
    EXPECT_EQ(positionBits(a), "F-LA");

    auto b = make("b", parent);
    EXPECT_EQ(positionBits(a), "F--A") << "the previous last child is updated at once";
    EXPECT_EQ(positionBits(b), "--L-");

    auto x = make("x");
    // Index 1 is the front, so the order becomes x, a, b.
    parent->insertChild(1, x);
    EXPECT_EQ(positionBits(a), "F--A") << "index states wait for the dispatcher";
    pump();
    EXPECT_EQ(positionBits(x), "F--A");
    // After the deferred pass a stands at 2, which is even and in the middle, so it loses both of
    // its bits. b moves to 3 and becomes alternate.
    EXPECT_EQ(positionBits(a), "-M--");
    EXPECT_EQ(positionBits(b), "--LA");
}

TEST_F(StatesTest, DisabledAndHiddenRunDownTheSubtreeChildrenFirst)
{
    auto top = make("top", g_ui.getRootWidget());
    auto mid = make("mid", top);
    auto leaf = make("leaf", mid);
    run("listen(top, 'onVisibilityChange') listen(mid, 'onVisibilityChange') listen(leaf, 'onVisibilityChange')");

    top->setEnabled(false);
    for (const auto& w : {top, mid, leaf}) {
        EXPECT_TRUE(w->isDisabled()) << w->getId();
        EXPECT_FALSE(w->isActive()) << w->getId();
    }
    // Disabling runs down as a computed state and leaves each descendant's own flag alone. That is
    // why enabling the top again is enough to bring the leaf back.
    EXPECT_TRUE(leaf->isExplicitlyEnabled()) << "only the explicit flag of the top changed";
    top->setEnabled(true);
    EXPECT_FALSE(leaf->isDisabled());

    top->setVisible(false);
    EXPECT_TRUE(leaf->isHidden());
    EXPECT_FALSE(leaf->isVisible());
    top->setVisible(true);
    // The log joins its entries with "|". Hiding and showing both report the leaf first and the
    // top last, and the enabling before them adds no visibility event.
    EXPECT_EQ(takeEvents(), "leaf onVisibilityChange false|mid onVisibilityChange false|top onVisibilityChange false|"
                            "leaf onVisibilityChange true|mid onVisibilityChange true|top onVisibilityChange true");

    // Checked and on are never computed.
    leaf->setChecked(true);
    leaf->updateState(Fw::CheckedState);
    leaf->updateState(Fw::InvalidState);
    EXPECT_TRUE(leaf->isChecked());
}

TEST_F(StatesTest, HoverFollowsTheManagerButNeverOnADisabledWidget)
{
    auto w = make("w", g_ui.getRootWidget());
    w->setRect(Rect(0, 0, 50, 50)); // the pointer rests at 0,0
    run("listen(w, 'onHoverChange')");
    // The pointer has not moved, so the hover pass is asked for by hand.
    g_ui.updateHoveredWidget(true);
    EXPECT_TRUE(w->isHovered());
    EXPECT_EQ(g_ui.getRootWidget()->getHoveredChild(), w);
    EXPECT_TRUE(g_ui.getRootWidget()->isHovered(true));

    w->setEnabled(false);
    w->setEnabled(true);
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled()) << "enabling a hovered widget asks for a hover pass";
    pump();
    EXPECT_FALSE(g_ui.isHoverUpdateScheduled());

    w->setEnabled(false);
    // The pointer is still over the widget, so a fresh computation would give hover if the
    // disabled state did not rule it out.
    w->updateState(Fw::HoverState);
    EXPECT_FALSE(w->isHovered()) << "never hovered while disabled";
    // The log is read only here, so it also shows that disabling, enabling and the hover pass in
    // between added no second event.
    EXPECT_EQ(takeEvents(), "w onHoverChange true");
}

class StateStyleTest : public UITest
{
protected:
    // Gives back the first top-level node, so the text must hold at least one; front() on an empty
    // list is undefined.
    static QXMLNodePtr style(const std::string& text)
    {
        std::istringstream in(text);
        return QXMLDocument::parse(in, "style.qxui")->children().front();
    }

    // The value of the last child with the tag in the state style, or "-".
    static std::string last(const UIWidgetPtr& w, const std::string& tag)
    {
        // The loop runs to the end and does not stop at the first match, because a later entry
        // overrides an earlier one. A dash can mean a missing tag or no state style at all.
        std::string value = "-";
        if (const auto& node = w->getStateStyle()) {
            for (const auto& child : node->children())
                if (child->tag() == tag)
                    value = child->value();
        }
        return value;
    }
};

TEST_F(StateStyleTest, ConditionsMatchAndLaterNodesWin)
{
    auto w = make("w");
    // A "$" line lists states that must all hold, and "!" negates one. Several nodes set the same
    // tag on purpose, to show which one wins.
    w->setStyleFromNode(style(R"(Button
  color: white
  size: 5
  $on
    color: red
    size: 10
  $on checked
    color: blue
  $!disabled
    enabled-look: yes
  $DISABLED
    enabled-look: no
  $!bogus
    negated-unknown: yes
  $bogus
    unknown: yes
  $checked On
    spaced: yes
  $
    always: yes
  $hover&pressed
    joined: yes
)"));
    EXPECT_EQ(last(w, "enabled-look"), "yes");
    // An unknown state never holds, so its negation does; the plain form further down contributes
    // nothing.
    EXPECT_EQ(last(w, "negated-unknown"), "yes");
    EXPECT_EQ(last(w, "always"), "yes");
    EXPECT_EQ(last(w, "unknown"), "-");
    EXPECT_EQ(last(w, "joined"), "-");
    // No condition has touched the colour yet, so the state style leaves it out, even though the
    // base style has one.
    EXPECT_EQ(last(w, "color"), "-");

    w->setOn(true);
    EXPECT_EQ(last(w, "color"), "red");
    EXPECT_EQ(last(w, "size"), "10");
    // Now "$on" and "$on checked" both match. The size of 10 still comes from the first, as the
    // second sets only a colour.
    w->setChecked(true);
    EXPECT_EQ(last(w, "color"), "blue") << "the later matching node wins";
    EXPECT_EQ(last(w, "spaced"), "yes") << "blank-separated tokens, any case";

    w->setOn(false);
    w->setChecked(false);
    // Unlike at the start, the base colour is now listed, since the value set by a state has to be
    // undone.
    EXPECT_EQ(last(w, "color"), "white") << "back to the base value";
    EXPECT_EQ(last(w, "size"), "5");

    w->setEnabled(false);
    // The condition is written in capitals and matches all the same, while "$!disabled" has
    // stopped matching.
    EXPECT_EQ(last(w, "enabled-look"), "no");
}

TEST_F(StateStyleTest, RebuildsDuringAStyleApplicationAreDeferredOnce)
{
    auto w = make("w");
    w->setStyleFromNode(style("Button\n  $on\n    color: red\n"));
    // The handler switches the widget on in the middle of the first application only. The count
    // guards against doing so again in the rebuild that follows.
    run(R"(
count = 0
w.onStyleApply = function(self, name, node)
  count = count + 1
  if count == 1 then self:setOn(true) end
end
)");
    w->applyStyle(style("Other\n  color: green\n"));
    EXPECT_EQ(eval<int>("count"), 1) << "no rebuild while the style applies";
    // The widget is on by now, but its state style is still the old one, without the red.
    EXPECT_EQ(last(w, "color"), "-");
    pump();
    EXPECT_EQ(eval<int>("count"), 2) << "one deferred rebuild";
    EXPECT_EQ(last(w, "color"), "red");
}

TEST_F(StatesTest, DisableUpdateTemporarilyHoldsTheLayoutForOnePass)
{
    auto parent = make("parent");
    make("child", parent);
    const auto layout = parent->getLayout();
    const uint32_t before = layout->getUpdateCount();
    parent->disableUpdateTemporarily();
    // A second call in the same pass adds nothing: the hold stays at 1, so a single release is
    // enough.
    parent->disableUpdateTemporarily();
    EXPECT_EQ(layout->getUpdateDisabledCount(), 1);
    // While held, the request does not run the layout, so the count stays where it was.
    parent->updateLayout();
    EXPECT_EQ(layout->getUpdateCount(), before);
    pump();
    EXPECT_EQ(layout->getUpdateDisabledCount(), 0);
    // The pass lifts the hold and the layout runs. Only growth is checked, so the test does not
    // depend on how many updates one pass makes.
    EXPECT_GT(layout->getUpdateCount(), before);
}

} // namespace
