// g_html: HTML documents of script modules, and the DOM operations of their widgets.
#include "bindings/luabindings.h"
#include "html/htmlmanager.h"
#include "script/luabinder.h"
#include "ui/uiwidget.h"

namespace luabindings {

// Creates the table g_html for loading and destroying pages, then adds the DOM functions to the
// existing script class UIWidget. That class is not registered here, so its registration has to
// come first. The table functions act on the shared HtmlManager, while the DOM functions act on
// the widget they are called on. They join the widget's other script functions, so a new name here
// must not clash with one of those.
void registerHtmlTable()
{
    g_lua.registerGlobalTable("g_html");
    g_lua.bindSingletonFunction("g_html", "load", &HtmlManager::load, &g_html);
    g_lua.bindSingletonFunction("g_html", "destroy", &HtmlManager::destroy, &g_html);
    g_lua.bindSingletonFunction("g_html", "createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
    g_lua.bindSingletonFunction("g_html", "addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html);
    g_lua.bindSingletonFunction("g_html", "getRootWidget", &HtmlManager::getRootWidget, &g_html);

    // The DOM operations of widgets built from pages.
    g_lua.bindClassMemberFunction<UIWidget>("querySelector", &UIWidget::querySelector);
    g_lua.bindClassMemberFunction<UIWidget>("querySelectorAll", &UIWidget::querySelectorAll);
    g_lua.bindClassMemberFunction<UIWidget>("insert", &UIWidget::insert);
    g_lua.bindClassMemberFunction<UIWidget>("append", &UIWidget::append);
    g_lua.bindClassMemberFunction<UIWidget>("prepend", &UIWidget::prepend);
    g_lua.bindClassMemberFunction<UIWidget>("html", &UIWidget::html);
    g_lua.bindClassMemberFunction<UIWidget>("remove", &UIWidget::remove);
}

} // namespace luabindings
