#pragma once
// What the map view and the tiles ask of a creature beyond Thing's draw interface:
// its walk offset, step destination, smoothed elevation, information offset and
// its names and bars. Each call uses the creature's own operation when Creature
// has it, and the neutral value of a standing creature otherwise (no offset, the
// step ends where it stands, no lift, no names and bars).
#include "core/point.h"
#include "game/map/mapview.h"
#include "game/things/creature.h"

namespace creaturedrawing {

template<typename C = Creature>
inline PointF walkOffset(const C& creature)
{
    if constexpr (requires { PointF(creature.getWalkOffset()); })
        return PointF(creature.getWalkOffset());
    else
        return {};
}

template<typename C = Creature>
inline Position stepDestination(const C& creature)
{
    if constexpr (requires { Position(creature.getLastStepToPosition()); })
        return creature.getLastStepToPosition();
    else
        return creature.getPosition();
}

template<typename C = Creature>
inline int smoothedElevation(const C& creature)
{
    if constexpr (requires { int(creature.getSmoothedElevation()); })
        return int(creature.getSmoothedElevation());
    else
        return 0;
}

template<typename C = Creature>
inline Point informationOffset(const C& creature)
{
    if constexpr (requires { Point(creature.getInformationOffset()); })
        return Point(creature.getInformationOffset());
    else
        return {};
}

template<typename C = Creature>
inline void drawNameAndBars(C& creature, const MapView::FramePositionInfo& info, const Point& dest, uint32_t flags)
{
    if constexpr (requires { creature.drawNameAndBars(info, dest, flags); })
        creature.drawNameAndBars(info, dest, flags);
}

} // namespace creaturedrawing
