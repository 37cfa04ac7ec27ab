#pragma once
// The game layer's fixed settings (g_gameConfig): built-in defaults, overridden once
// at start-up from the game setup document "/data/setup" and the "font" section of
// "config.ini". init and terminate run during start-up and shutdown; loadFonts and
// setLastSupportedVersion where scripts run; everything else only reads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/qxmlnode.h"
#include "core/size.h"

class BitmapFont;

class GameConfig
{
public:
    // The deepest floor number the map can hold: covering caches keep one bit per
    // floor in 32 bits, twice.
    static constexpr uint8_t MaxMapMaxZ = 15;

    // Reads "/data/setup" over the built-in values, then applies the "config.ini"
    // font overrides.
    void init();
    // Releases the five loaded fonts.
    void terminate();
    // Resolves the five font names (TrueType descriptors are loaded) into fonts.
    void loadFonts();

    // Applies a parsed setup document; throws on the first value that does not convert.
    void applySetup(const QXMLNode& document);
    // Applies the non-empty "config.ini" font overrides.
    void applyFontOverrides();

    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }
    bool isDrawTyping() const { return m_drawTyping; }
    const std::string& getTypingIcon() const { return m_typingIcon; }

    const Size& getMapViewport() const { return m_mapViewport; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    uint8_t getMapUndergroundFloor() const { return m_mapUndergroundFloor; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }
    bool isExtendedViewUI() const { return m_extendedViewUI; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawingInformationByWidget; }
    bool isForceNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }

    // The configured font names (names or TrueType descriptors).
    const std::string& getCreatureNameFontText() const { return m_creatureNameFontName; }
    const std::string& getAnimatedTextFontText() const { return m_animatedTextFontName; }
    const std::string& getStaticTextFontText() const { return m_staticTextFontName; }
    const std::string& getWidgetTextFontText() const { return m_widgetTextFontName; }
    const std::string& getItemCountFontText() const { return m_itemCountFontName; }

    // The names of the loaded fonts (empty before loadFonts has found one).
    std::string getCreatureNameFontName() const { return fontName(m_creatureNameFont); }
    std::string getAnimatedTextFontName() const { return fontName(m_animatedTextFont); }
    std::string getStaticTextFontName() const { return fontName(m_staticTextFont); }
    std::string getWidgetTextFontName() const { return fontName(m_widgetTextFont); }

    const std::shared_ptr<BitmapFont>& getCreatureNameFont() const { return m_creatureNameFont; }
    const std::shared_ptr<BitmapFont>& getAnimatedTextFont() const { return m_animatedTextFont; }
    const std::shared_ptr<BitmapFont>& getStaticTextFont() const { return m_staticTextFont; }
    const std::shared_ptr<BitmapFont>& getWidgetTextFont() const { return m_widgetTextFont; }
    const std::shared_ptr<BitmapFont>& getItemCountFont() const { return m_itemCountFont; }

    // A TrueType descriptor "file|size[|stroke width[|stroke colour]]" loaded and
    // replaced by the name the font manager registered; any other text unchanged.
    static std::string resolveFontDescriptor(const std::string& descriptor);

private:
    static std::string fontName(const std::shared_ptr<BitmapFont>& font);
    void readGameSection(const QXMLNode& node);
    void readMapSection(const QXMLNode& node);
    void readTileSection(const QXMLNode& node);
    void readCreatureSection(const QXMLNode& node);
    void readPlayerSection(const QXMLNode& node);
    void readRenderSection(const QXMLNode& node);
    void readFontSection(const QXMLNode& node);

    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 740;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";

    Size m_mapViewport{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloor = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;
    bool m_extendedViewUI = false;

    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;

    bool m_drawingInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;

    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;

    std::string m_creatureNameFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetTextFontName = "verdana-11px-antialised";
    std::string m_itemCountFontName = "verdana-8px-rounded";

    std::shared_ptr<BitmapFont> m_creatureNameFont;
    std::shared_ptr<BitmapFont> m_animatedTextFont;
    std::shared_ptr<BitmapFont> m_staticTextFont;
    std::shared_ptr<BitmapFont> m_widgetTextFont;
    std::shared_ptr<BitmapFont> m_itemCountFont;
};

extern GameConfig g_gameConfig;
