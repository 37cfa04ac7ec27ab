/*
 * Keeps fonts in a list searched by name, with the two defaults held as separate pointers. Both
 * import paths, descriptions and TrueType files, drop an entry of the same name before adding
 * theirs, to keep names unique. Standard exceptions thrown while importing end here as a logged
 * error and a false or empty result.
 */
#include "graphics/fontmanager.h"

#include <algorithm>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "graphics/bitmapfont.h"
#include "graphics/ttfloader.h"

FontManager g_fonts;

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont.reset();
    m_defaultWidgetFont.reset();
}

void FontManager::removeFont(const std::string& name)
{
    std::erase_if(m_fonts, [&](const auto& font) { return font->getName() == name; });
}

bool FontManager::importFontWithSize(const std::string& file, int size)
{
    const bool trueType = file.find(".ttf") != std::string::npos || file.find(".otf") != std::string::npos;
    // The extensions are looked for anywhere in the path, so "a.ttf.qxfont" still goes to the
    // description branch.
    if (trueType && file.find(".qxfont") == std::string::npos)
        return !loadTTFFont(file, size, 0, Color(0, 0, 0, 255)).empty();

    // Starts as the given name so that the error below can name the file even when resolving it
    // throws.
    std::string path = file;
    try {
        path = g_resources.guessFilePath(file, "qxfont");
        const QXMLDocumentPtr doc = QXMLDocument::parse(path);
        const QXMLNodePtr fontNode = doc->at("Font");
        const std::string name = fontNode->at("name")->value();

        // A description of a known name replaces that font, even when it then fails.
        removeFont(name);
        auto font = std::make_shared<BitmapFont>(name);
        font->load(fontNode);
        m_fonts.push_back(font);

        // One import fills at most one role: starting from nothing, the first font becomes the
        // default, the second the widget default, and a third needs a flag to replace either.
        if (!m_defaultFont)
            m_defaultFont = font;
        else if (fontNode->childValueOr<bool>("default", false))
            m_defaultFont = font;
        else if (!m_defaultWidgetFont || fontNode->childValueOr<bool>("widget-default", false))
            m_defaultWidgetFont = font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to load font from file '{}': {}", path, e.what());
        return false;
    }
}

std::string FontManager::loadTTFFont(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    try {
        auto font = TTFLoader::load(file, size, strokeWidth, strokeColor);
        if (!font) {
            g_logger.error("Failed to load TTF font: {}", file);
            return {};
        }
        // Done after a successful load, so a failed one leaves the old font registered.
        removeFont(font->getName());
        m_fonts.push_back(font);
        if (!m_defaultFont)
            m_defaultFont = font;
        return font->getName();
    } catch (const std::exception& e) {
        g_logger.error("Unable to load TTF font from file '{}': {}", file, e.what());
        return {};
    }
}

bool FontManager::fontExists(const std::string& name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(), [&](const auto& font) { return font->getName() == name; });
}

std::shared_ptr<BitmapFont> FontManager::getFont(const std::string& name) const
{
    for (const auto& font : m_fonts) {
        if (font->getName() == name)
            return font;
    }
    g_logger.error("Font '{}' not found", name);
    // Null while no default font has been set.
    return m_defaultFont;
}
