/*
 * Advances one particle by a fixed step: it expires by age, blends its colour between stops,
 * derives its side lengths from its age, integrates its motion and rebuilds the rectangle centred
 * on its position. The age grows last, so the first update sees age 0.
 */
#include "graphics/particle.h"

#include <algorithm>
#include <cmath>

namespace {
float rateOf(int startSide, int finalSide, float duration)
{
    // Subtracting as double keeps two int sides that lie far apart from overflowing.
    return static_cast<float>(static_cast<double>(finalSide) - startSide) / duration;
}
} // namespace

int Particle::wholeWithin(double value, int limit)
{
    if (std::isnan(value))
        return 0;
    // Clamping comes before the cast because converting a double outside int's range is undefined.
    return static_cast<int>(std::clamp(std::trunc(value), -static_cast<double>(limit), static_cast<double>(limit)));
}

int Particle::sizeRate(int startSide, int finalSide, float duration)
{
    return wholeWithin(rateOf(startSide, finalSide, duration), MaxSizeRate);
}

bool Particle::sizeRateLimited(int startSide, int finalSide, float duration)
{
    const float rate = rateOf(startSide, finalSide, duration);
    return std::isnan(rate) || std::fabs(rate) > static_cast<float>(MaxSizeRate);
}

void Particle::update()
{
    // A negative duration never expires, and a zero one ends here at once, so the division below
    // never sees 0.
    if (duration >= 0.0f && elapsedTime >= duration) {
        finished = true;
        return;
    }

    // An animated texture is shared with every other user of the file: the main
    // loop's animation walk advances it, never the logic thread's particle step.

    const float t = elapsedTime / duration;
    if (colors.size() >= 2) {
        if (t >= colorsStops[1]) {
            // Colours and stops leave in pairs, one pair per step; the step that drops a pair
            // keeps the previous colour.
            colors.erase(colors.begin());
            colorsStops.erase(colorsStops.begin());
        } else {
            const float s = (t - colorsStops[0]) / (colorsStops[1] - colorsStops[0]);
            const Color& a = colors[0];
            const Color& b = colors[1];
            color = Color(a.rF() * (1.0f - s) + b.rF() * s, a.gF() * (1.0f - s) + b.gF() * s,
                          a.bF() * (1.0f - s) + b.bF() * s, a.aF() * (1.0f - s) + b.aF() * s);
        }
    } else if (colors.size() == 1) {
        color = colors[0];
    }

    const auto side = [this](int start, int final) {
        // Growth comes from the whole rate and the total age: 10 to 20 over 4 s gives 2.5, cut to
        // 2 per second, so the side is 16 at 3 s.
        const int grown = wholeWithin(static_cast<float>(sizeRate(start, final, duration)) * elapsedTime, MaxSide);
        return wholeWithin(static_cast<double>(start) + grown, MaxSide);
    };
    size = Size(side(startSize.width(), finalSize.width()), side(startSize.height(), finalSize.height()));

    if (ignorePhysicsAfter < 0.0f || elapsedTime < ignorePhysicsAfter) {
        position.x += velocity.x * Step;
        position.y -= velocity.y * Step;
        velocity.x += acceleration.x * Step;
        velocity.y += acceleration.y * Step;
    }

    const int x1 = wholeWithin(position.x, MaxCoordinate) - size.width() / 2;
    const int y1 = wholeWithin(position.y, MaxCoordinate) - size.height() / 2;
    rect = Rect(x1, y1, size.width(), size.height());
    elapsedTime += Step;
}
