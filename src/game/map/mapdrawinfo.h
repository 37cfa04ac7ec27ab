#pragma once
// What a map view knows of its frame when it draws creature information: where
// the map lies in the window, which part of its frame buffer shows, how it is
// stretched and scaled, and the range of squares around its camera.
#include "core/point.h"
#include "core/rect.h"
#include "game/things/position.h"

struct MapDrawInfo
{
    Rect rect;    // the map area in window pixels
    Rect srcRect; // the part of the map frame shown
    Point drawOffset;
    float horizontalStretchFactor = 1.0f;
    float verticalStretchFactor = 1.0f;
    float scaleFactor = 1.0f;
    Position camera;
    uint8_t awareLeft = 0;
    uint8_t awareTop = 0;
    uint8_t awareRight = 0;
    uint8_t awareBottom = 0;

    // On the camera's floor and within the aware range around it.
    bool isInRange(const Position& pos) const
    {
        return pos.z == camera.z && camera.x - (awareLeft - 1) <= pos.x && pos.x <= camera.x + (awareRight - 2) &&
               camera.y - (awareTop - 1) <= pos.y && pos.y <= camera.y + (awareBottom - 2);
    }
};
