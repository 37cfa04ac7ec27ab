#pragma once
// Pre-rendered pictures of the world for the minimap widget (g_satelliteMap): square
// 512 x 512 chunk images stored as LZMA-compressed BMP files in one directory, in
// "satellite" (surface views) and "minimap" (flat floor pictures) kinds and three
// levels of detail. Indexing, clearing and the queries run on the logic thread;
// drawing runs in the interface drawing pass, which never overlaps them. Chunk
// images are read and decoded when first drawn and kept.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/rect.h"
#include "game/things/position.h"

class Image;
class Texture;

class SatelliteMap
{
public:
    static constexpr int ChunkPixels = 512;
    static constexpr uint64_t LzmaMemoryLimit = 64ull * 1024 * 1024;
    static constexpr size_t MaxDecompressedSize = 64u * 1024 * 1024 + 2048;
    static constexpr int MaxBmpSide = 4096;

    // Level of detail (16, 32 or 64), chunk x and y (units of 32 map squares) and floor.
    struct ChunkKey
    {
        int32_t level = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t floor = 0;

        bool operator==(const ChunkKey&) const = default;
        struct Hasher
        {
            size_t operator()(const ChunkKey& key) const noexcept;
        };
    };

    struct ChunkFile
    {
        ChunkKey key;
        std::string path;
        bool satellite = false;
    };

    struct Chunk
    {
        std::string path;
        std::shared_ptr<Texture> texture;
        bool failed = false; // loading failed: not tried again until the index is rebuilt
    };

    // Clears, then indexes floors 0 to 15 of the directory; the number indexed.
    int loadDirectory(const std::string& directory);
    // Indexes the chunks of the floors first..last not indexed yet; the number added.
    int loadFloors(const std::string& directory, int firstFloor, int lastFloor);
    void clear();

    bool hasChunksForFloor(int floor) const;
    // Whether a floor from this one down to the sea level (7) has satellite chunks;
    // false underground.
    bool hasChunksForView(int floor) const;
    bool hasMinimapChunksForFloor(int floor) const;

    // Satellite chunks of the camera's floor and the floors below it to 7, the
    // floors other than the camera's at the separator opacity.
    void draw(const Rect& rect, const Position& camera, float scale, const Color& color, float separatorOpacity);
    // Minimap chunks of the camera's floor.
    void drawMinimap(const Rect& rect, const Position& camera, float scale, const Color& color);

    const std::string& getDirectory() const { return m_directory; }
    const std::vector<ChunkFile>& getChunkFiles() const { return m_chunkFiles; }
    const Chunk* findChunk(const ChunkKey& key, bool satellite) const;
    size_t getChunkCount(bool satellite) const { return satellite ? m_satelliteChunks.size() : m_minimapChunks.size(); }

    // The pieces, callable alone.
    // A chunk file name's key and kind; nothing for any other name.
    static std::optional<ChunkFile> parseChunkName(std::string_view name);
    // The BMP inside a chunk file (32 bytes of header, then an LZMA stream of the
    // alone form ending with its end marker); empty on any failure, logged.
    static std::string decompressLzma(std::string_view content);
    // 24- or 32-bit BMP, plain or bit fields, into RGBA; nothing on any failure.
    static std::shared_ptr<Image> decodeBmp(std::string_view data);
    // The chunk's texture, or nothing (logged) when it cannot be read or is not
    // 512 x 512.
    static std::shared_ptr<Texture> loadChunkImage(const std::string& path);
    // The coarser and the finer level drawn at a scale (pixels per map square).
    static std::pair<int, int> levelsForScale(float scale);
    // The chunk's square on screen for a widget rectangle; nothing when it lies
    // outside the rectangle (or outside the coordinates a screen can have).
    static std::optional<Rect> chunkSquare(const ChunkKey& key, const Rect& rect, const Position& camera, float scale);

private:
    using ChunkMap = absl::flat_hash_map<ChunkKey, Chunk, ChunkKey::Hasher>;
    using FloorIndex = absl::flat_hash_map<int, std::vector<ChunkKey>>;

    void scanDirectory(const std::string& directory);
    void clearChunks();
    static bool hasChunks(const FloorIndex& index, int floor);
    void drawLevel(ChunkMap& chunks, const FloorIndex& index, int floor, int level, const Rect& rect,
                   const Position& camera, float scale, bool minimap);

    std::string m_directory;
    std::vector<ChunkFile> m_chunkFiles;
    ChunkMap m_satelliteChunks;
    FloorIndex m_satelliteFloors;
    ChunkMap m_minimapChunks;
    FloorIndex m_minimapFloors;
};

extern SatelliteMap g_satelliteMap;
