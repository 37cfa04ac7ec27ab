#pragma once
// The bitmap font of the text benchmarks: glyph widths 4..9 by byte value, like a
// proportional font, 14 pixels high, on an empty texture. One font per name.
#include <memory>
#include <string>

#include "graphics/bitmapfont.h"
#include "graphics/texture.h"

namespace benchfont {

inline std::shared_ptr<BitmapFont> proportionalFont(const std::string& name)
{
    auto f = std::make_shared<BitmapFont>(name);
    f->setGlyphHeight(14);
    f->setGlyphSpacing(Size(1, 2));
    for (int c = 32; c < 256; ++c) {
        const int width = 4 + c % 6;
        f->setGlyph(static_cast<uint8_t>(c), Rect((c % 16) * 10, (c / 16) * 14, width, 14), Size(width, 14),
                    Point(0, 0), width);
    }
    f->setGlyph(10, Rect(), Size(1, 14), Point(0, 0), 0);
    f->setTexture(std::make_shared<Texture>());
    return f;
}

} // namespace benchfont
