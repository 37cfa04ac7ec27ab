#pragma once
// The pixels of a sprite id (g_sprites): from a classic sprite file (".spr") or a CWM
// archive of image files (".cwm"), or, for the protobuf assets, from the sprite
// sheets. Loading runs on the logic thread; reading also on the texture-building
// pool threads. Readers work on a snapshot of the loaded file, so a new load never
// frees a stream a reader still holds; each stream is used by one reader at a time,
// claimed through its slot's state word, and a reader that finds it taken does not
// wait (busy).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/filestream.h"
#include "graphics/image.h"

class SpriteManager
{
public:
    struct CwmEntry
    {
        std::string name;
        uint32_t offset = 0; // from the data offset
        uint32_t size = 0;
        uint32_t id = 0;
    };

    // A CWM coloured-pixel run is capped at this many pixels.
    static constexpr uint32_t MaxColoredRun = 4096;

    // Loads "<file>.cwm" when it exists, else "<file>.spr"; false after a logged error.
    bool loadSpr(std::string file);
    // Closes the file streams and zeroes the signature and the sprite count; the
    // loaded flag keeps its value until the next load.
    void unload();
    // Shutdown: the same as unload.
    void terminate() { unload(); }
    // Gives every pool thread (or, without asynchronous texture loading, slot 0 with
    // an in-memory copy) its own stream of the loaded file.
    void openFileStreams();

    bool isLoaded() const { return m_loaded; }
    bool isCwm() const { return m_cwm; }
    uint32_t getSprSignature() const { return m_signature; }
    uint32_t getSpritesCount() const { return m_spritesCount; }
    const std::string& getFilePath() const { return m_path; }

    // The image of a sprite id, or empty. busy is set when this thread's stream is in
    // use by another read: the caller tries again later.
    ImagePtr readSpriteImage(uint32_t id, bool& busy);
    ImagePtr readSpriteImage(uint32_t id)
    {
        bool busy = false;
        return readSpriteImage(id, busy);
    }

private:
    enum SlotState : int
    {
        SlotFree = 2,
        SlotInUse = 1
    };
    struct Slot
    {
        FileStreamPtr stream;
        std::atomic<int> state{SlotFree};
    };
    // What readers need of a loaded file; replaced whole by a load, never changed.
    struct LoadedFile
    {
        std::vector<std::unique_ptr<Slot>> slots;
        std::unordered_map<uint32_t, CwmEntry> cwmEntries;
        bool cwm = false;
        bool featureAlpha = false;
        uint32_t spritesCount = 0;
        uint32_t dataOffset = 0;
        uint8_t spriteSize = 32;
    };

    bool loadSprFile(const std::string& file);
    bool loadCwmSpr(const std::string& file);
    std::shared_ptr<LoadedFile> makeStreams(const std::string& path) const;
    ImagePtr readSprSpriteImage(const LoadedFile& file, uint32_t id, FileStream& stream) const;
    ImagePtr readCwmSpriteImage(const LoadedFile& file, uint32_t id, FileStream& stream) const;

    std::string m_path;
    bool m_cwm = false;
    bool m_loaded = false;
    uint32_t m_signature = 0;
    uint32_t m_spritesCount = 0;
    uint32_t m_dataOffset = 0;
    std::unordered_map<uint32_t, CwmEntry> m_cwmEntries;
    std::atomic<std::shared_ptr<LoadedFile>> m_file;
};

extern SpriteManager g_sprites;
