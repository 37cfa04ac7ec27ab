#include "game/map/map.h"
#include "game/widgets/uimap.h"

std::vector<CreaturePtr> UIMap::getSpectators(bool multiFloor) const
{
    const ViewportRange& aware = m_mapView->getFrameInfo().awareRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, aware.left, aware.right, aware.top,
                                        aware.bottom);
}

// Sight: the aware range less one square on the left and top and two on the right
// and bottom.
std::vector<CreaturePtr> UIMap::getSightSpectators(bool multiFloor) const
{
    const ViewportRange& aware = m_mapView->getFrameInfo().awareRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, aware.left - 1, aware.right - 2,
                                        aware.top - 1, aware.bottom - 2);
}
