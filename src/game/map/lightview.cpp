#include "game/map/lightview.h"

void LightView::addLightSource(const Point& pos, const Light& light)
{
    if (light.intensity == 0)
        return;
    m_sources.push_back({pos, light});
}
