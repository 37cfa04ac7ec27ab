#pragma once
// The sprite sheets of the protobuf assets (g_spriteAppearances), in the order the
// appearances loader announces them: sheets are decoded on first use and sprites
// cut out of them as images. The list is changed on the logic thread; sheets are
// loaded and cut from the texture-building pool threads too, each thread decoding
// into a buffer of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/things/spritesheet.h"

class Image;

class SpriteAppearances
{
public:
    // Start-up makes room for this many sheets.
    static constexpr size_t ReservedSheets = 4000;
    // The decoded bitmap: its pixels and the header bytes before them.
    static constexpr size_t DecodedBytes = SpriteSheet::PixelBytes + 122;
    // The decoder's memory is refused beyond this (dictionary and literal tables).
    static constexpr uint64_t DecoderMemoryLimit = 32ull << 20;

    void reserveSheets(size_t count) { m_sheets.reserve(count); }
    void addSheet(SpriteSheetPtr sheet) { m_sheets.push_back(std::move(sheet)); }
    const std::vector<SpriteSheetPtr>& getSheets() const { return m_sheets; }

    // Path prefix of the sheet files.
    const std::string& getPath() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }

    int32_t getSpritesCount() const { return m_spritesCount; }
    void setSpritesCount(int32_t count) { m_spritesCount = count; }

    // Shutdown: sprite count 0 and no sheets.
    void unload();

    // Decodes the sheet's file unless it is loaded; false while another thread loads
    // it, when its file is missing (logged once) or when the file is bad (logged).
    bool loadSheet(const SpriteSheetPtr& sheet);
    // The first sheet holding the id (none for id 0). With load set the sheet is
    // loaded first; when that fails the answer is null and loading tells whether
    // another thread is still at it.
    SpriteSheetPtr findSheet(int32_t spriteId, bool& loading, bool load = true);
    // The sprite as an RGBA image of its layout's size, or null (loading as above).
    std::shared_ptr<Image> extractSpriteImage(int32_t spriteId, bool& loading);

    // Sheets decoded since start-up (each sheet is decoded once while it stays loaded).
    uint64_t getDecodedSheetCount() const { return m_decodedSheets.load(std::memory_order_relaxed); }

    // PNG files in the write directory (plain file names only) of one sprite and of the whole sheet holding a sprite.
    void saveSpriteToFile(int32_t spriteId, const std::string& file);
    void saveSheetToFileBySprite(int32_t spriteId, const std::string& file);

    // Decodes a sheet file's bytes into 384 x 384 RGBA pixels, rows top to bottom,
    // with the colour bytes swapped and magenta keyed out. Throws stdext::exception.
    static std::unique_ptr<uint8_t[]> decodeSheet(const uint8_t* data, size_t size);

private:
    int32_t m_spritesCount = 0;
    std::string m_path;
    std::vector<SpriteSheetPtr> m_sheets;
    std::atomic<uint64_t> m_decodedSheets{0};
};

extern SpriteAppearances g_spriteAppearances;
