/*
 * Passes a frame to the replacement drawer if one is set, else to the type's own draw, and works
 * out which pattern, animation or clock phase a caller should put in that frame.
 */
#include "game/things/thingframe.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "game/things/thingtype.h"

namespace {
ThingFrameDrawer& drawer()
{
    // Built at the first call, so it exists even when another static initializer asks for it.
    static ThingFrameDrawer instance;
    return instance;
}
} // namespace

void drawThingFrame(const ThingType& type, const ThingFrame& frame)
{
    if (drawer()) {
        drawer()(type, frame);
        return;
    }
    // Types live in shared pointers of the manager's tables, never as constants; the
    // draw only builds textures and stamps the last use.
    const_cast<ThingType&>(type).draw(frame.dest, frame.layer, frame.xPattern, frame.yPattern, frame.zPattern,
                                      frame.phase, frame.color, frame.drawThings, frame.lightView);
}

void setThingFrameDrawer(ThingFrameDrawer replacement)
{
    drawer() = std::move(replacement);
}

int facingPattern(const ThingType& type, int direction)
{
    // Direction 3 with two patterns gives 1; a negative direction counts as 0, and the lower bound
    // of 1 avoids a modulo by zero.
    return std::max(direction, 0) % std::max<int>(type.getNumPatternX(), 1);
}

const PhaseAnimation* getSpriteAnimation(const ThingType& type)
{
    if (const PhaseAnimation* idle = type.getIdleAnimator())
        return idle;
    return type.isAnimateAlways() ? type.getAnimator() : nullptr;
}

int getClockPhase(int phaseCount, float speed)
{
    // Written as a negation so that a NaN speed also answers 0.
    if (phaseCount <= 0 || !(speed > 0))
        return 0;
    // Milliseconds per phase: 8 phases at speed 1 take 125 each, so at clock 1300 the remainder
    // 300 gives phase 2.
    const float ticks = std::round(1000.0f / (static_cast<float>(phaseCount) * speed));
    // At least 1, because a very high speed rounds to 0 and the next line divides by it.
    const int64_t t = std::max<int64_t>(1, std::isfinite(ticks) && ticks < 1e9f ? static_cast<int64_t>(ticks) : 1);
    return static_cast<int>(g_clock.millis() % (int64_t{phaseCount} * t) / t);
}
