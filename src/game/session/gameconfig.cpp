/*
 * Fills the game layer's settings from a setup document and turns the configured font names into
 * loaded fonts. Start-up goes from parsing the document, through one reader per section, to the
 * font overrides from the start-up configuration, which therefore win over the document. Each
 * reader matches child tags by name and writes straight into the fields, so a missing tag keeps
 * the earlier value and an unknown one is ignored. Fonts are only names until loadFonts resolves
 * and looks them up, so it has to run after both sources have been applied.
 */
#include "game/session/gameconfig.h"

#include <charconv>

#include "core/configmanager.h"
#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"

// The member initialisers give this object its defaults, so the settings are usable even before
// init or when the document cannot be read.
GameConfig g_gameConfig;

namespace {
// Has no extension; init passes "qxml" to guessFilePath along with it.
const std::string SetupFile = "/data/setup";

// Converts to int first and then keeps the low 8 bits, so a setting read this way belongs in 0 to
// 255.
uint8_t readU8(const QXMLNode& node)
{
    return static_cast<uint8_t>(node.value<int>());
}
// The same through 16 bits, for durations and tick counts in 0 to 65535.
uint16_t readU16(const QXMLNode& node)
{
    return static_cast<uint16_t>(node.value<int>());
}

// A whole decimal integer, or nothing.
bool readInt(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    // The end check rejects trailing text: "12px" parses 12 but stops at "p" and fails. In that
    // case out has already been set to 12, so callers must not use it after false. Leading spaces
    // and a plus sign fail too.
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

// Keeps empty fields so that positions stay meaningful: "a||b" gives "a", "" and "b". Empty text
// gives one empty field, so the result is never empty.
std::vector<std::string> splitFields(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return fields;
        start = at + 1;
    }
}
} // namespace

void GameConfig::init()
{
    // A failure is logged and start-up goes on. Values applied before the exception stay, as
    // nothing is rolled back, and the remaining settings keep their defaults.
    try {
        const auto document = QXMLDocument::parse(g_resources.guessFilePath(SetupFile, "qxml"));
        applySetup(*document);
    } catch (const std::exception& e) {
        g_logger.error("Failed to read config qxml '{}': {}'", SetupFile, e.what());
    }
    // Outside the try block, so the overrides apply even when the document failed, and after it,
    // so they replace names the document has set.
    applyFontOverrides();
}

// Drops only this object's references; a font lives on while someone else still holds it. The font
// names are kept.
void GameConfig::terminate()
{
    m_creatureNameFont.reset();
    m_animatedTextFont.reset();
    m_staticTextFont.reset();
    m_widgetTextFont.reset();
    m_itemCountFont.reset();
}

// Sections are applied in document order, so when one occurs twice, the later values replace the
// earlier ones.
void GameConfig::applySetup(const QXMLNode& document)
{
    for (const auto& node : document.children()) {
        if (node->tag() == "game")
            readGameSection(*node);
        else if (node->tag() == "font")
            readFontSection(*node);
    }
}

void GameConfig::applyFontOverrides()
{
    const StartupConfig& startup = g_configs.getStartupConfig();
    // An empty override means that none was configured, so the name from the document or the
    // default stays.
    const auto apply = [&](StartupConfig::FontRole role, std::string& name) {
        if (!startup.font(role).empty())
            name = startup.font(role);
    };
    apply(StartupConfig::WidgetFont, m_widgetTextFontName);
    apply(StartupConfig::StaticTextFont, m_staticTextFontName);
    apply(StartupConfig::AnimatedTextFont, m_animatedTextFontName);
    apply(StartupConfig::CreatureTextFont, m_creatureNameFontName);
    apply(StartupConfig::ItemCountFont, m_itemCountFontName);
}

// Simple values are stored here, and nested sections go to their own readers. A new setting needs
// a branch here or in the matching reader, otherwise its tag is ignored without a message.
void GameConfig::readGameSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "sprite-size")
            m_spriteSize = readU8(*node);
        else if (tag == "draw-typing")
            m_drawTyping = node->value<bool>();
        else if (tag == "typing-icon")
            m_typingIcon = node->value();
        else if (tag == "map")
            readMapSection(*node);
        else if (tag == "tile")
            readTileSection(*node);
        else if (tag == "creature")
            readCreatureSection(*node);
        else if (tag == "player")
            readPlayerSection(*node);
        else if (tag == "render")
            readRenderSection(*node);
    }
}

void GameConfig::readMapSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "viewport")
            m_mapViewport = node->value<Size>();
        else if (tag == "max-z") {
            // Stored first and then limited, so later code never sees a floor above MaxMapMaxZ: 20
            // logs a warning and becomes 15, while 7 stays 7. The floor caches described at that
            // constant depend on this limit.
            m_mapMaxZ = readU8(*node);
            if (m_mapMaxZ > MaxMapMaxZ) {
                g_logger.warning("Game setup: max-z {} is above {}, using {}", m_mapMaxZ, MaxMapMaxZ, MaxMapMaxZ);
                m_mapMaxZ = MaxMapMaxZ;
            }
        } else if (tag == "sea-floor")
            m_mapSeaFloor = readU8(*node);
        else if (tag == "underground-floor")
            m_mapUndergroundFloor = readU8(*node);
        else if (tag == "aware-underground-floor-range")
            m_mapAwareUndergroundFloorRange = readU8(*node);
        else if (tag == "extended-view-ui")
            m_extendedViewUI = node->value<bool>();
    }
}

void GameConfig::readTileSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "max-elevation")
            m_tileMaxElevation = readU8(*node);
        else if (tag == "max-things")
            m_tileMaxThings = readU8(*node);
        else if (tag == "transparent-floor-view-range")
            m_tileTransparentFloorViewRange = readU8(*node);
    }
}

// Mixes display switches, 16-bit durations and a walk speed that is read as a double, so fractions
// are kept.
void GameConfig::readCreatureSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "draw-information-by-widget-beta")
            m_drawingInformationByWidget = node->value<bool>();
        else if (tag == "force-new-walking-formula")
            m_forceNewWalkingFormula = node->value<bool>();
        else if (tag == "adjust-creature-information-based-crop-size")
            m_adjustCreatureInformationBasedCropSize = node->value<bool>();
        else if (tag == "use-crop-size-for-ui-draw")
            m_useCropSizeForUIDraw = node->value<bool>();
        else if (tag == "shield-blink-ticks")
            m_shieldBlinkTicks = readU16(*node);
        else if (tag == "volatile-square-duration")
            m_volatileSquareDuration = readU16(*node);
        else if (tag == "diagonal-walk-speed")
            m_creatureDiagonalWalkSpeed = node->value<double>();
    }
}

// Uses the same tag as the creature section but fills a separate field, so players and other
// creatures can have different diagonal speeds.
void GameConfig::readPlayerSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        if (node->tag() == "diagonal-walk-speed")
            m_playerDiagonalWalkSpeed = node->value<double>();
    }
}

void GameConfig::readRenderSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "invisible-ticks-per-frame")
            m_invisibleTicksPerFrame = readU16(*node);
        else if (tag == "item-ticks-per-frame")
            m_itemTicksPerFrame = readU16(*node);
        else if (tag == "effect-ticks-per-frame")
            m_effectTicksPerFrame = readU16(*node);
        else if (tag == "missile-ticks-per-frame")
            m_missileTicksPerFrame = readU16(*node);
        else if (tag == "animated-text-duration")
            m_animatedTextDuration = readU16(*node);
        else if (tag == "static-duration-per-character")
            m_staticDurationPerCharacter = readU16(*node);
        else if (tag == "min-static-text-duration")
            m_minStaticTextDuration = readU16(*node);
    }
}

// Stores the text as written, whether a plain name or a TrueType descriptor. Nothing is loaded or
// checked until loadFonts.
void GameConfig::readFontSection(const QXMLNode& section)
{
    for (const auto& node : section.children()) {
        const std::string& tag = node->tag();
        if (tag == "creature-text")
            m_creatureNameFontName = node->value();
        else if (tag == "animated-text")
            m_animatedTextFontName = node->value();
        else if (tag == "static-text")
            m_staticTextFontName = node->value();
        else if (tag == "widget")
            m_widgetTextFontName = node->value();
        else if (tag == "item-count")
            m_itemCountFontName = node->value();
    }
}

std::string GameConfig::resolveFontDescriptor(const std::string& descriptor)
{
    // Without a separator the text is already a font name and needs no loading.
    if (descriptor.find('|') == std::string::npos)
        return descriptor;
    const std::vector<std::string> fields = splitFields(descriptor, '|');
    if (fields.size() < 2)
        return descriptor;

    // The size is mandatory: when it is not a whole number above zero, the descriptor comes back
    // unchanged and no font is loaded.
    int size = 0;
    if (!readInt(fields[1], size)) {
        g_logger.debug("Invalid TTF size in font descriptor: {}", descriptor);
        return descriptor;
    }
    if (size <= 0) {
        g_logger.debug("TTF size must be > 0 in font descriptor: {}", descriptor);
        return descriptor;
    }
    int strokeWidth = 0;
    // A bad stroke width does not reject the font. The reset is needed because readInt can leave a
    // partial number behind: "2px" fails with 2 already stored.
    if (fields.size() > 2 && (!readInt(fields[2], strokeWidth) || strokeWidth < 0))
        strokeWidth = 0;
    Color strokeColor(0, 0, 0, 255);
    if (fields.size() > 3) {
        // Parsed into a separate colour so that a failed conversion cannot disturb the default
        // stroke colour.
        Color parsed;
        if (stdext::try_cast(fields[3], parsed))
            strokeColor = parsed;
        else
            g_logger.debug("Invalid stroke color in font descriptor: {}", descriptor);
    }
    // For "a.ttf|12|1" this loads a.ttf at size 12 with stroke width 1 and the default colour. An
    // empty result means that loading failed, and the descriptor is returned instead.
    std::string name = g_fonts.loadTTFFont(fields[0], size, strokeWidth, strokeColor);
    return name.empty() ? descriptor : name;
}

void GameConfig::loadFonts()
{
    // Both arrays must list the fonts in the same order, because the loop below pairs them by
    // index. They hold pointers so that the members themselves are updated.
    std::array<std::string*, 5> names = {&m_creatureNameFontName, &m_animatedTextFontName, &m_staticTextFontName,
                                         &m_widgetTextFontName, &m_itemCountFontName};
    std::array<std::shared_ptr<BitmapFont>*, 5> fonts = {&m_creatureNameFont, &m_animatedTextFont, &m_staticTextFont,
                                                         &m_widgetTextFont, &m_itemCountFont};
    // Names are replaced in place, so afterwards the getters for the configured text return the
    // registered name instead of the descriptor. This must precede the lookup, which needs that
    // name.
    for (std::string* name : names)
        *name = resolveFontDescriptor(*name);
    for (size_t i = 0; i < names.size(); ++i)
        *fonts[i] = g_fonts.getFont(*names[i]);
    // Without a widget font, the font manager's default is left as it was.
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

// A font that has not been loaded or found gives an empty name instead of a null dereference.
std::string GameConfig::fontName(const std::shared_ptr<BitmapFont>& font)
{
    return font ? font->getName() : std::string();
}
