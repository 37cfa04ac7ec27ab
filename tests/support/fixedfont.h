#pragma once
// A fixed-width bitmap font for tests and benchmarks: every glyph 6 x 10 pixels,
// glyph c at ((c % 16) * 6, (c / 16) * 10) of an empty texture, no spacing.
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/bitmapfont.h"
#include "graphics/texture.h"

namespace testsupport {

// With `emptyNewline`, '\n' is a glyph of no width; without, it is left unset.
inline std::shared_ptr<BitmapFont> makeFixedFont(const std::string& name, bool emptyNewline)
{
    auto f = std::make_shared<BitmapFont>(name);
    f->setGlyphHeight(10);
    f->setGlyphSpacing(Size(0, 0));
    for (int c = 32; c < 256; ++c)
        f->setGlyph(static_cast<uint8_t>(c), Rect((c % 16) * 6, (c / 16) * 10, 6, 10), Size(6, 10), Point(0, 0), 6);
    if (emptyNewline)
        f->setGlyph(10, Rect(), Size(0, 10), Point(0, 0), 0);
    f->setTexture(std::make_shared<Texture>());
    return f;
}

} // namespace testsupport
