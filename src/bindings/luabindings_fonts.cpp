// g_fonts: the font registry.
#include "bindings/luabindings.h"
#include "graphics/fontmanager.h"
#include "script/luabinder.h"

namespace luabindings {

// Exposes the shared font manager to scripts as the table g_fonts, with each function bound
// straight to the one g_fonts object, so a font imported or cleared by one script affects the
// others.
void registerFontsTable()
{
    g_lua.registerGlobalTable("g_fonts");
    g_lua.bindSingletonFunction("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "importFontWithSize", &FontManager::importFontWithSize, &g_fonts);
    g_lua.bindSingletonFunction("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);
}

} // namespace luabindings
