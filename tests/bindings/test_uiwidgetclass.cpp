// The UIWidget script class: creation, aliases, argument conversions of the
// members scripts call most, and a tree built and read back from a script.
#include "bindings/bindingstest.h"
#include "core/eventdispatcher.h"
#include "ui/uimanager.h"

namespace {

// One test builds a small widget tree from Lua and reads it back through the same script class,
// which covers method aliases, table-to-rect conversion and child lookup. SetUp needs the script
// state, the dispatcher and the UI manager in that order. TearDown ends the UI first and then
// polls, so events still queued run before the base fixture is taken down.
class UIWidgetClass : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        g_dispatcher.init();
        g_ui.init();
    }
    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        BindingsTest::TearDown();
    }
};

TEST_F(UIWidgetClass, AliasesAndConversions)
{
    // insertChild counts from 1, so b goes in front of a and the order becomes b, a.
    run(R"(
w = UIWidget.create()
a = UIWidget.create()
b = UIWidget.create()
w:setWidgetId('panel')
a:setId('a')
b:setId('b')
w:addChild(a)
w:insertChild(1, b)
w:rotate(45)
w:setRect({x = 10, y = 20, width = 30, height = 40})
)");
    EXPECT_EQ(eval<std::string>("w:getId()"), "panel");
    EXPECT_TRUE(eval<bool>("w:getParent() == nil"));
    EXPECT_EQ(eval<float>("w:getRotation()"), 45.0f);
    EXPECT_EQ(eval<std::string>("w:getClassName()"), "UIWidget");
    // Index -1 counts from the end, so the two ids join to "ba".
    EXPECT_EQ(eval<std::string>("w:getChildByIndex(1):getId() .. w:getChildByIndex(-1):getId()"), "ba");
    EXPECT_EQ(eval<int>("#w:getChildren()"), 2);
    EXPECT_EQ(eval<std::string>("recttostring(w:getRect())"), "10 20 30 40");
    // A child can also be read as a field of its parent, under its id.
    EXPECT_TRUE(eval<bool>("w.a == a and w:getChildById('b') == b"));
    EXPECT_EQ(eval<int>("a:getChildIndex()"), 2);
    run("w:reorderChildren({a, b})");
    EXPECT_EQ(eval<int>("a:getChildIndex()"), 1);
    run("w:focusChild(b, 2)");
    EXPECT_TRUE(eval<bool>("b:isFocused() and w:getFocusedChild() == b"));
    run("w:destroy()");
    EXPECT_TRUE(eval<bool>("a:isDestroyed() and w:getChildCount() == 0"));
}

} // namespace
