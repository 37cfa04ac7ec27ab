#pragma once
// The values of "config.ini": texture atlas sizes and the fonts that replace the
// game setup's fonts. Filled once on the main thread at start-up, read afterwards.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct StartupConfig
{
    // The largest side a texture atlas may have; never below this floor.
    static constexpr uint16_t MinMaxAtlasSize = 2048;

    // The "font" keys, in the order of the fonts array.
    static constexpr std::array<std::string_view, 5> FontKeys = {"widget", "static-text", "animated-text",
                                                                 "creature-text", "item-count"};
    enum FontRole : uint8_t { WidgetFont, StaticTextFont, AnimatedTextFont, CreatureTextFont, ItemCountFont };

    uint16_t maxAtlasSize = 8192;
    // 0 stands for the graphics context's largest texture; below 1 makes no atlas.
    int16_t mapAtlasSize = 0;
    int16_t foregroundAtlasSize = 2048;
    // Empty: the game setup's font for that role stays.
    std::array<std::string, 5> fonts;

    const std::string& font(FontRole role) const { return fonts[role]; }
    // The font read for a "font" key of the game setup; nullptr for an unknown key.
    const std::string* fontByKey(std::string_view key) const;

    // Applies INI text over the present values: keys absent from the text keep
    // theirs. Returns the INI reader's result: 0, the first malformed line (the rest
    // of the text still counts), or negative when the reader could not run (nothing
    // is applied).
    int apply(const std::string& iniText);
};
