#pragma once
// The sprite sheets of the protobuf assets (g_spriteAppearances), in the order the
// appearances loader announces them. Logic thread; sheets are read from the
// texture-building pool threads too.
#include <cstdint>
#include <string>
#include <vector>

#include "game/things/spritesheet.h"

class SpriteAppearances
{
public:
    // Start-up makes room for this many sheets.
    static constexpr size_t ReservedSheets = 4000;

    void reserveSheets(size_t count) { m_sheets.reserve(count); }
    void addSheet(SpriteSheetPtr sheet) { m_sheets.push_back(std::move(sheet)); }
    const std::vector<SpriteSheetPtr>& getSheets() const { return m_sheets; }

    // Shutdown: sprite count 0 and no sheets.
    void unload();

    int32_t getSpritesCount() const { return m_spritesCount; }

private:
    int32_t m_spritesCount = 0;
    std::vector<SpriteSheetPtr> m_sheets;
};

extern SpriteAppearances g_spriteAppearances;
