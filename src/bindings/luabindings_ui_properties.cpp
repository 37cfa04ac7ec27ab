// UIWidget: the script names of the overlap tests, CSS offsets, conditional
// display, overflow and layout accessors.
#include "bindings/luabindings.h"
#include "script/luabinder.h"
#include "ui/uianchorlayout.h"
#include "ui/uiwidget.h"

namespace luabindings {

// Adds a group of layout and overlap functions to the UIWidget script class, each forwarding
// straight to the C++ member of the same name. The class itself is not registered here, so that
// has to be done before this function runs. Widgets registered with UIWidget as their base, such
// as UITextEdit, share these functions, so a changed signature reaches scripts that use those
// classes as well.
void registerUIWidgetPropertyFunctions()
{
    g_lua.bindClassMemberFunction<UIWidget>("setTop", &UIWidget::setTop);
    g_lua.bindClassMemberFunction<UIWidget>("setBottom", &UIWidget::setBottom);
    g_lua.bindClassMemberFunction<UIWidget>("setRight", &UIWidget::setRight);
    g_lua.bindClassMemberFunction<UIWidget>("setLeft", &UIWidget::setLeft);
    g_lua.bindClassMemberFunction<UIWidget>("setConditionIf", &UIWidget::setConditionIf);
    g_lua.bindClassMemberFunction<UIWidget>("setOverflow", &UIWidget::setOverflow);
    g_lua.bindClassMemberFunction<UIWidget>("getHtmlId", &UIWidget::getHtmlId);
    g_lua.bindClassMemberFunction<UIWidget>("intersects", &UIWidget::intersects);
    g_lua.bindClassMemberFunction<UIWidget>("intersectsMargin", &UIWidget::intersectsMargin);
    g_lua.bindClassMemberFunction<UIWidget>("intersectsPadding", &UIWidget::intersectsPadding);
    g_lua.bindClassMemberFunction<UIWidget>("setLayout", &UIWidget::setLayout);
    g_lua.bindClassMemberFunction<UIWidget>("getLayout", &UIWidget::getLayout);
    g_lua.bindClassMemberFunction<UIWidget>("getAnchoredLayout", &UIWidget::getAnchoredLayout);
}

} // namespace luabindings
