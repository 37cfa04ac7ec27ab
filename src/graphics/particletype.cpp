/*
 * Reads the settings from which emitters make particles and provides the random draw used for
 * their ranges. Loading walks the node's children once, fills in missing colours and stops, checks
 * that the two lists match and then prepares the texture. A malformed stop or a mismatch throws
 * before that preparation.
 */
#include "graphics/particletype.h"

#include <cstdlib>
#include <sstream>

#include "core/point.h"
#include "core/qxmlexception.h"
#include "core/eventdispatcher.h"
#include "core/qxmlnode.h"
#include "graphics/graphics.h"
#include "core/stdext/random.h"
#include "graphics/animatedtexture.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"

// Draws a value between the two bounds, given in either order. With a = 8, b = 4 and u = 0.25 the
// result is 5; equal bounds return that value but still use up a draw.
float particleRandom(float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    // Shifting a 32-bit draw by 8 leaves 24 bits, which a float holds exactly; the scaling then
    // puts u between 0 and just below 1.
    const float u = static_cast<float>(stdext::random_engine()() >> 8) * (1.0f / 16777216.0f);
    return lo + u * (hi - lo);
}

namespace {

// Angles are scaled once on loading, because the emitter hands them straight to cos and sin, which
// take radians.
float angleOf(const QXMLNode& node) { return node.value<float>() * ParticleType::DegreesToRadians; }

} // namespace

void ParticleType::load(const std::shared_ptr<QXMLNode>& node)
{
    for (const auto& child : node->allChildren()) {
        if (!child || child->isNull())
            continue;
        // A key without min- or max- sets both bounds, and later keys win: velocity 50 followed by
        // max-velocity 80 gives 50 to 80, while the reverse order gives 50 to 50. In the same way,
        // size sets the start and final size together, so such a particle neither grows nor
        // shrinks.
        const std::string& tag = child->tag();
        if (tag == "name")
            name = child->value();
        else if (tag == "position-radius")
            minPositionRadius = maxPositionRadius = child->value<float>();
        else if (tag == "min-position-radius")
            minPositionRadius = child->value<float>();
        else if (tag == "max-position-radius")
            maxPositionRadius = child->value<float>();
        else if (tag == "position-angle")
            minPositionAngle = maxPositionAngle = angleOf(*child);
        else if (tag == "min-position-angle")
            minPositionAngle = angleOf(*child);
        else if (tag == "max-position-angle")
            maxPositionAngle = angleOf(*child);
        else if (tag == "velocity")
            minVelocity = maxVelocity = child->value<float>();
        else if (tag == "min-velocity")
            minVelocity = child->value<float>();
        else if (tag == "max-velocity")
            maxVelocity = child->value<float>();
        else if (tag == "velocity-angle")
            minVelocityAngle = maxVelocityAngle = angleOf(*child);
        else if (tag == "min-velocity-angle")
            minVelocityAngle = angleOf(*child);
        else if (tag == "max-velocity-angle")
            maxVelocityAngle = angleOf(*child);
        else if (tag == "acceleration")
            minAcceleration = maxAcceleration = child->value<float>();
        else if (tag == "min-acceleration")
            minAcceleration = child->value<float>();
        else if (tag == "max-acceleration")
            maxAcceleration = child->value<float>();
        else if (tag == "acceleration-angle")
            minAccelerationAngle = maxAccelerationAngle = angleOf(*child);
        else if (tag == "min-acceleration-angle")
            minAccelerationAngle = angleOf(*child);
        else if (tag == "max-acceleration-angle")
            maxAccelerationAngle = angleOf(*child);
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
        else if (tag == "ignore-physics-after")
            ignorePhysicsAfter = child->value<float>();
        else if (tag == "size")
            startSize = finalSize = child->value<Size>();
        else if (tag == "random-size-multiplier") {
            const auto m = child->value<TPoint<float>>();
            minSizeMultiplier = m.x;
            maxSizeMultiplier = m.y;
        } else if (tag == "start-size")
            startSize = child->value<Size>();
        else if (tag == "final-size")
            finalSize = child->value<Size>();
        else if (tag == "colors") {
            std::istringstream in(child->value());
            std::string word;
            // Words are split at whitespace and appended, so a second colors key extends the list
            // instead of replacing it.
            while (in >> word)
                colors.emplace_back(word);
        } else if (tag == "colors-stops") {
            std::istringstream in(child->value());
            std::string word;
            while (in >> word) {
                char* end = nullptr;
                const float stop = std::strtof(word.c_str(), &end);
                // strtof must have used the whole word: abc stops at the start and 0.5x before the
                // x, and both are refused.
                if (end == word.c_str() || *end != '\0')
                    throw QXMLException(child, "failed to get node value: '" + word + "' is not a number");
                colorsStops.push_back(stop);
            }
        } else if (tag == "texture") {
            texture = g_textures.getTexture(child->value(), false);
            // The cast is valid only after the isAnimatedTexture test. Both pointers then share
            // one object, and a texture that isn't animated clears what an earlier key set.
            animatedTexture = texture && texture->isAnimatedTexture()
                                  ? std::static_pointer_cast<AnimatedTexture>(texture)
                                  : nullptr;
        } else if (tag == "composition-mode") {
            const std::string mode = child->value();
            // An unknown mode leaves the earlier value in place.
            if (mode == "normal")
                compositionMode = 0;
            else if (mode == "multiply")
                compositionMode = 1;
            else if (mode == "addition")
                compositionMode = 2;
        }
    }

    if (colors.empty())
        colors.emplace_back(255, 255, 255, 128);
    // The default stop pairs with a single colour, so one colour without stops passes, while two
    // colours without stops fail the check below.
    if (colorsStops.empty())
        colorsStops.push_back(0.0f);
    // Particle::update indexes and erases both lists in parallel, so a shorter stop list would be
    // read past its end.
    if (colors.size() != colorsStops.size())
        throw QXMLException(node, "particle colors must be equal to colorstops-1");

    if (texture) {
        // The GL object is made by the main thread when a pool first draws the
        // texture; smoothing and mipmaps only set flags until then, and a texture
        // that already has a GL object gets its levels built on the main thread.
        texture->setSmooth(true);
        if (texture->getId() == 0)
            texture->buildHardwareMipmaps();
        else
            g_mainDispatcher.addEvent([weak = std::weak_ptr<Texture>(texture)] {
                // The event holds only a weak pointer, so the texture may be released before it
                // runs; then there is nothing to build.
                if (const auto t = weak.lock(); t && g_graphics.isGLThread())
                    t->buildHardwareMipmaps();
            });
    }
}
