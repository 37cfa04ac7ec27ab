#pragma once
// Rasterises a TrueType or OpenType font at one pixel size, optionally outlined,
// into a BitmapFont: the glyphs of the byte values 32..255 in a 16 x 16 atlas. The
// FreeType library handle is process-wide, started by Graphics::init and ended at
// application teardown; loads run one at a time on the thread of the font manager.
#include <cstdint>
#include <memory>
#include <string>

#include "core/color.h"

class BitmapFont;

class TTFLoader
{
public:
    static void init();
    static void terminate();
    static bool isInitialized();

    // A new font named "<base>_<size>" (plus "_s<stroke>_<rrggbbaa>" when outlined),
    // or null after one logged error.
    static std::shared_ptr<BitmapFont> load(const std::string& file, int pixelSize, int strokeWidth = 0,
                                            const Color& strokeColor = Color(0, 0, 0, 255));

    // The registry name a load of these values gives.
    static std::string fontName(const std::string& file, int pixelSize, int strokeWidth, const Color& strokeColor);
    // The file name with ".ttf" appended unless it ends in ".ttf" or ".otf" (any case).
    static std::string fileName(const std::string& file);
};
