#pragma once
// The registry of fonts (g_fonts) with the default font and the default widget
// font. Filled by the start-up scripts; logic thread.
#include <memory>
#include <vector>

class BitmapFont;

class FontManager
{
public:
    // Forgets every font and both defaults; fonts still held elsewhere live on.
    void clearFonts();

    size_t getFontCount() const { return m_fonts.size(); }
    const std::shared_ptr<BitmapFont>& getDefaultFont() const { return m_defaultFont; }
    const std::shared_ptr<BitmapFont>& getDefaultWidgetFont() const { return m_defaultWidgetFont; }

private:
    std::vector<std::shared_ptr<BitmapFont>> m_fonts;
    std::shared_ptr<BitmapFont> m_defaultFont;
    std::shared_ptr<BitmapFont> m_defaultWidgetFont;
};

extern FontManager g_fonts;
