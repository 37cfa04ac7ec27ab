#pragma once
// The one place where attached effects and paperdolls hand a frame of a thing type
// to be drawn into the current pool (or, without drawThings, only its light added
// to the light view). The drawer can be replaced, so that tests record the frames.
#include <functional>

#include "core/color.h"
#include "core/point.h"

class LightView;
class PhaseAnimation;
class ThingType;

// The animation an effect or a paperdoll of the type follows by its own timer: the
// idle one, else the walking one of an animate-always type; null without.
const PhaseAnimation* getSpriteAnimation(const ThingType& type);
// The x pattern of a look facing the direction (0..3): a type with fewer pictures
// than directions repeats them, so a look with one picture shows it every way.
int facingPattern(const ThingType& type, int direction);
// The phase of an animate-always creature type without an animation, from the
// clock: n phases shown round-robin at the speed factor.
int getClockPhase(int phaseCount, float speed);

struct ThingFrame
{
    Point dest;
    int layer = 0;
    int xPattern = 0;
    int yPattern = 0;
    int zPattern = 0;
    int phase = 0;
    Color color = Color::white;
    bool drawThings = true;
    LightView* lightView = nullptr;
};

using ThingFrameDrawer = std::function<void(const ThingType& type, const ThingFrame& frame)>;

void drawThingFrame(const ThingType& type, const ThingFrame& frame);
// Replaces the drawer (null puts the thing type's own back); not while drawing.
void setThingFrameDrawer(ThingFrameDrawer drawer);
