#pragma once
// The light map of a map view: the light sources added while a frame is drawn, in
// the order they came. Filled by the light task of one frame (one thread at a time).
#include <vector>

#include "core/point.h"
#include "game/things/light.h"

class LightView
{
public:
    struct Source
    {
        Point pos;
        Light light;
    };

    // A light at a pixel point of the view; a light without intensity adds nothing.
    void addLightSource(const Point& pos, const Light& light);
    const std::vector<Source>& getSources() const { return m_sources; }
    // A new frame starts without sources.
    void clear() { m_sources.clear(); }

private:
    std::vector<Source> m_sources;
};
