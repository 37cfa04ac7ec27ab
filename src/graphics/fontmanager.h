#pragma once
// The registry of fonts (g_fonts) with the default font and the default widget
// font. Filled by the start-up scripts: on the main thread while "init.lua" runs,
// on the logic thread afterwards; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"

class BitmapFont;

class FontManager
{
public:
    // Forgets every font and both defaults; fonts still held elsewhere live on.
    void clearFonts();

    // A ".qxfont" description, or a ".ttf"/".otf" file at 12 pixels; false after a
    // logged error.
    bool importFont(const std::string& file) { return importFontWithSize(file, 12); }
    bool importFontWithSize(const std::string& file, int size);
    bool fontExists(const std::string& name) const;

    // The font of that name, or (after a logged error) the default font.
    std::shared_ptr<BitmapFont> getFont(const std::string& name) const;
    // Registers a TrueType font; its name, or empty after a logged error.
    std::string loadTTFFont(const std::string& file, int size, int strokeWidth = 0,
                            const Color& strokeColor = Color(0, 0, 0, 255));

    size_t getFontCount() const { return m_fonts.size(); }
    const std::shared_ptr<BitmapFont>& getDefaultFont() const { return m_defaultFont; }
    const std::shared_ptr<BitmapFont>& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    // The font every new widget starts with (the game configuration's widget font).
    void setDefaultWidgetFont(std::shared_ptr<BitmapFont> font) { m_defaultWidgetFont = std::move(font); }

private:
    // Removes the font of that name, keeping the defaults as they are.
    void removeFont(const std::string& name);

    std::vector<std::shared_ptr<BitmapFont>> m_fonts;
    std::shared_ptr<BitmapFont> m_defaultFont;
    std::shared_ptr<BitmapFont> m_defaultWidgetFont;
};

extern FontManager g_fonts;
