#pragma once
// How fonts and prepared texts hand their draws to the calling thread's current
// draw pool. Nothing is recorded on a thread without a current pool.
#include <memory>

#include "core/color.h"
#include "core/rect.h"

class CoordsBuffer;
class Texture;

namespace textdraw {

// One glyph: dest on screen, src in the texture (both must be valid).
void addGlyph(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color);
// A prepared buffer of glyph triangles drawn with one texture and colour.
void addCoords(const std::shared_ptr<Texture>& texture, const std::shared_ptr<CoordsBuffer>& coords, const Color& color);

} // namespace textdraw
