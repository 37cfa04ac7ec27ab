#pragma once
// How fonts and prepared texts hand their draws to the calling thread's current
// draw pool, through the manager's recording calls, so that text is batched with
// everything else the pool draws. Nothing is recorded on a thread without a
// current pool.
#include <memory>

#include "core/color.h"
#include "core/rect.h"

class CoordsBuffer;
class Texture;
struct AtlasRegion;

namespace textdraw {

// One glyph: dest on screen, src in the texture (both must be valid). The pool
// moves src into its atlas when the texture has a ready region there.
void addGlyph(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color);
// A prepared buffer of glyph triangles drawn with one texture and colour. Its
// triangles are copied into the pool, so the holder may refill it at once; source
// coordinates must lie in region, the texture's atlas region the caller saw when
// filling the buffer (null: the texture itself); the pool draws from exactly that.
void addCoords(const std::shared_ptr<Texture>& texture, const AtlasRegion* region,
               const std::shared_ptr<CoordsBuffer>& coords, const Color& color);

} // namespace textdraw
