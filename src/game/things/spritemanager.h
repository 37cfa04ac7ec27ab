#pragma once
// The pixels of a sprite id from the loaded sprite file (g_sprites). Loading runs
// on the logic thread; reading also on the texture-building pool threads.
#include <cstdint>

class SpriteManager
{
public:
    // Closes the file streams and zeroes the signature and the sprite count; the
    // loaded flag keeps its value until the next load.
    void unload();
    // Shutdown: the same as unload.
    void terminate() { unload(); }

    bool isLoaded() const { return m_loaded; }
    uint32_t getSprSignature() const { return m_signature; }
    uint32_t getSpritesCount() const { return m_spritesCount; }

private:
    bool m_loaded = false;
    uint32_t m_signature = 0;
    uint32_t m_spritesCount = 0;
};

extern SpriteManager g_sprites;
