// "inherit-text" on a widget of a loaded page whose node binds its text by a
// template expression: the scripts are offered the "*text" attribute first, then
// the widget takes the node's text and drops its child widgets.
#include <gtest/gtest.h>

#include "html/htmlmanager.h"
#include "ui/uifilestest.h"

namespace {

using InheritTextTest = UIFilesTest;

// Both widgets get the same style on the same page and differ only in how their node holds its
// text, so a call logged for one and not the other can come only from the template expression.
TEST_F(InheritTextTest, AnExpressionChildOffersTheTextToTheScriptsFirst)
{
    for (const char* style : {"UIHTML", "div", "p"})
        g_ui.importStyleFromQXML(node(std::string(style) + " < UIWidget\n"));
    write("modules/shop/main.html", "<html><div id=d>{{ name }}</div><p id=q>plain</p></html>");
    const uint32_t id = g_html.load("shop", "main.html", nullptr);
    ASSERT_NE(id, 0u);
    const UIWidgetPtr root = g_ui.getRootWidget();
    UIWidgetPtr bound, plain;
    for (const UIWidgetPtr& w : root->recursiveGetChildren()) {
        if (w->getHtmlNode() && w->getHtmlNode()->tag == "div")
            bound = w;
        if (w->getHtmlNode() && w->getHtmlNode()->tag == "p")
            plain = w;
    }
    ASSERT_TRUE(bound && plain);
    ASSERT_GT(bound->getChildCount(), 0) << "the expression's text widget";
    expose("bound", bound);
    expose("plain", plain);
    // Each hook is a field set on one widget and logs its call. The first four arguments are
    // joined by spaces and the fifth follows a bar, so one string comparison covers the whole
    // argument list and its order.
    run(R"(
calls = {}
function bound.__applyOrBindHtmlAttribute(self, ...) calls[#calls + 1] = table.concat({tostring(select(1, ...)), tostring(select(2, ...)), tostring(select(3, ...)), tostring(select(4, ...))}, ' ') .. ' | ' .. select(5, ...) end
function plain.__applyOrBindHtmlAttribute(self, ...) calls[#calls + 1] = 'plain' end
)");
    // The expected strings are read before the style is applied, so nothing the style does to the
    // widget can leak into them.
    const std::string textContent = bound->getHtmlNode()->textContent();
    const std::string outer = bound->getHtmlNode()->outerHTML();
    ASSERT_FALSE(textContent.empty());
    ASSERT_NE(outer.find("<div"), std::string::npos) << outer;
    bound->applyStyle(node("Widget\n  inherit-text: true\n"));
    plain->applyStyle(node("Widget\n  inherit-text: true\n"));
    EXPECT_EQ(eval<int>("#calls"), 1) << "only a node that binds its text by expression is offered";
    // The "shop" in the expected string is the module name passed to the load above, and "false"
    // is the third argument as text.
    EXPECT_EQ(eval<std::string>("calls[1]"), "*text " + textContent + " false shop | " + outer);
    EXPECT_EQ(bound->getText(), textContent);
    EXPECT_EQ(bound->getChildCount(), 0);
    EXPECT_EQ(plain->getText(), "plain");
    EXPECT_EQ(plain->getChildCount(), 0);
    g_html.destroy(id);
}

} // namespace
