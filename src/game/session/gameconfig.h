#pragma once
// The game layer's fixed settings (g_gameConfig): built-in defaults, overridden
// once at start-up from the game setup document "/data/setup". Logic thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/size.h"

class BitmapFont;

class GameConfig
{
public:
    // Reads the game setup over the built-in values.
    void init();
    // Releases the five loaded fonts.
    void terminate();

    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }
    const Size& getMapViewport() const { return m_mapViewport; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }

    const std::string& getCreatureNameFontName() const { return m_creatureNameFontName; }
    const std::string& getAnimatedTextFontName() const { return m_animatedTextFontName; }
    const std::string& getStaticTextFontName() const { return m_staticTextFontName; }
    const std::string& getWidgetTextFontName() const { return m_widgetTextFontName; }
    const std::string& getItemCountFontName() const { return m_itemCountFontName; }

    const std::shared_ptr<BitmapFont>& getCreatureNameFont() const { return m_creatureNameFont; }
    const std::shared_ptr<BitmapFont>& getAnimatedTextFont() const { return m_animatedTextFont; }
    const std::shared_ptr<BitmapFont>& getStaticTextFont() const { return m_staticTextFont; }
    const std::shared_ptr<BitmapFont>& getWidgetTextFont() const { return m_widgetTextFont; }
    const std::shared_ptr<BitmapFont>& getItemCountFont() const { return m_itemCountFont; }

private:
    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 740;
    Size m_mapViewport{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;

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
