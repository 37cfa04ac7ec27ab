/*
 * Checks widget ownership and the manager's mouse and keyboard receivers without feeding in any
 * input. The widget tests build small trees by hand: parents hold their children and children can
 * name their parent, so destroy() has to cut the links in both directions before the memory can
 * go. The manager tests cover init() and terminate(), which create and drop the root widget, and
 * the fallback to that root when a receiver is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

TEST(UIWidgetTest, NewWidgetsGetNumberedIds)
{
    const auto a = std::make_shared<UIWidget>();
    const auto b = std::make_shared<UIWidget>();
    ASSERT_EQ(a->getId().rfind("widget", 0), 0u);
    // An empty tail also gives npos here, so a bare "widget" would pass this check; the size check
    // below rules that out.
    EXPECT_EQ(a->getId().find_first_not_of("0123456789", 6), std::string::npos) << a->getId();
    EXPECT_GT(a->getId().size(), 6u);
    EXPECT_NE(a->getId(), b->getId());
    EXPECT_EQ(a->getPositionType(), PositionType::Static);
    EXPECT_EQ(a->getRect(), Rect());
}

TEST(UIWidgetTest, SetRectAnswersWhetherItChanged)
{
    const auto widget = std::make_shared<UIWidget>();
    const Rect rect(Point(0, 0), Point(799, 599));
    EXPECT_TRUE(widget->setRect(rect));
    EXPECT_FALSE(widget->setRect(rect));
    EXPECT_EQ(widget->getRect(), rect);
}

TEST(UIWidgetTest, ChildrenKnowTheirParent)
{
    const auto parent = std::make_shared<UIWidget>();
    const auto child = std::make_shared<UIWidget>();
    parent->addChild(child);
    parent->addChild(child); // refused: already a child
    ASSERT_EQ(parent->getChildren().size(), 1u);
    EXPECT_EQ(child->getParent(), parent);

    parent->removeChild(child);
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST(UIWidgetTest, DestroyDetachesAndReleasesTheSubtree)
{
    const auto root = std::make_shared<UIWidget>();
    auto panel = std::make_shared<UIWidget>();
    auto button = std::make_shared<UIWidget>();
    root->addChild(panel);
    panel->addChild(button);
    const std::weak_ptr<UIWidget> panelWeak = panel, buttonWeak = button;
    // Now the panel's child list is what keeps the button alive. The local panel pointer stays, so
    // that the destroyed widget can still be inspected.
    button.reset();

    panel->destroy();
    EXPECT_TRUE(panel->isDestroyed());
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_TRUE(panel->getChildren().empty());
    EXPECT_TRUE(buttonWeak.expired()) << "the parent-child cycle is broken";

    panel.reset();
    EXPECT_TRUE(panelWeak.expired());

    const auto orphan = std::make_shared<UIWidget>();
    orphan->addChild(std::make_shared<UIWidget>());
    orphan->destroy();
    orphan->destroy(); // logged, harmless
    const auto late = std::make_shared<UIWidget>();
    orphan->addChild(late);
    EXPECT_TRUE(orphan->getChildren().empty()) << "nothing is added to a destroyed widget";
}

TEST(UIManagerTest, InitMakesTheRootBothReceivers)
{
    UIManager manager;
    manager.init();
    // A strong copy, so the root can still be asked for isDestroyed() after terminate() has
    // dropped the manager's own pointer.
    const UIWidgetPtr root = manager.getRootWidget();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getId(), "root");
    EXPECT_EQ(root->getPositionType(), PositionType::Relative);
    EXPECT_EQ(manager.getMouseReceiver(), root);
    EXPECT_EQ(manager.getKeyboardReceiver(), root);
    EXPECT_FALSE(manager.isMouseGrabbed());

    manager.terminate();
    EXPECT_EQ(manager.getRootWidget(), nullptr);
    EXPECT_EQ(manager.getMouseReceiver(), nullptr);
    EXPECT_EQ(manager.getKeyboardReceiver(), nullptr);
    EXPECT_TRUE(root->isDestroyed());
}

TEST(UIManagerTest, DestroyedReceiverGivesWayToTheRoot)
{
    // destroy() is given no manager, so the fallback is checked on the global one. It must be
    // terminated at the end, or its root would carry over into later tests.
    g_ui.init();
    const auto grabber = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(grabber);
    g_ui.setMouseReceiver(grabber);
    g_ui.setKeyboardReceiver(grabber);
    EXPECT_TRUE(g_ui.isMouseGrabbed());

    grabber->destroy();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());
    g_ui.terminate();
}

} // namespace
