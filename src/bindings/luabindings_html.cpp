// g_html: HTML documents of script modules.
#include "bindings/luabindings.h"
#include "html/htmlmanager.h"
#include "script/luabinder.h"
#include "ui/uiwidget.h"

namespace luabindings {

void registerHtmlTable()
{
    g_lua.registerGlobalTable("g_html");
    g_lua.bindSingletonFunction("g_html", "load", &HtmlManager::load, &g_html);
    g_lua.bindSingletonFunction("g_html", "destroy", &HtmlManager::destroy, &g_html);
    g_lua.bindSingletonFunction("g_html", "createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
    g_lua.bindSingletonFunction("g_html", "addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html);
    g_lua.bindSingletonFunction("g_html", "getRootWidget", &HtmlManager::getRootWidget, &g_html);
}

} // namespace luabindings
