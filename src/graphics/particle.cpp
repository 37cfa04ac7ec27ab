#include "graphics/particle.h"

void Particle::update()
{
    if (duration >= 0.0f && elapsedTime >= duration) {
        finished = true;
        return;
    }

    // An animated texture is shared with every other user of the file: the main
    // loop's animation walk advances it, never the logic thread's particle step.

    const float t = elapsedTime / duration;
    if (colors.size() >= 2) {
        if (t >= colorsStops[1]) {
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

    const int rateW = static_cast<int>((finalSize.width() - startSize.width()) / duration);
    const int rateH = static_cast<int>((finalSize.height() - startSize.height()) / duration);
    size = Size(startSize.width() + static_cast<int>(rateW * elapsedTime),
                startSize.height() + static_cast<int>(rateH * elapsedTime));

    if (ignorePhysicsAfter < 0.0f || elapsedTime < ignorePhysicsAfter) {
        position.x += velocity.x * Step;
        position.y -= velocity.y * Step;
        velocity.x += acceleration.x * Step;
        velocity.y += acceleration.y * Step;
    }

    const int x1 = static_cast<int>(position.x) - size.width() / 2;
    const int y1 = static_cast<int>(position.y) - size.height() / 2;
    rect = Rect(x1, y1, size.width(), size.height());
    elapsedTime += Step;
}
