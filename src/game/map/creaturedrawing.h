#pragma once
// What the map view and the tiles ask of a creature beyond Thing's draw interface:
// its walk offset, step destination, smoothed elevation, information offset and
// its names and bars.
#include "core/point.h"
#include "game/map/mapview.h"
#include "game/things/creature.h"

namespace creaturedrawing {

inline PointF walkOffset(const Creature& creature) { return PointF(creature.getWalkOffset()); }

inline Position stepDestination(const Creature& creature)
{
    return creature.getLastStepToPosition();
}

inline int smoothedElevation(const Creature& creature) { return creature.getSmoothedElevation(); }

// The offset by which the creature's name, bars and attached widgets are moved.
inline Point informationOffset(const Creature& creature) { return creature.getInformationOffset(); }

inline void drawNameAndBars(Creature& creature, const MapView::FramePositionInfo& info, const Point& dest,
                            uint32_t flags)
{
    creature.drawNameAndBars(info, dest, flags);
}

} // namespace creaturedrawing
