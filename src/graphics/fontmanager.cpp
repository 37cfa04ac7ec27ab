#include "graphics/fontmanager.h"

FontManager g_fonts;

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont.reset();
    m_defaultWidgetFont.reset();
}
