#pragma once
// The map view's record of one frame, read by its passes, the tiles and the
// creatures' names and bars: where the map is shown and which camera it is drawn for.
#include <cstdint>

#include "core/point.h"
#include "core/rect.h"
#include "game/things/position.h"

// Viewport distances around the camera: left, top, right, bottom.
struct ViewportRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;

    constexpr bool operator==(const ViewportRange&) const = default;
};

struct FramePositionInfo
{
    Rect rect;        // the widget's map area in window pixels
    Rect srcRect;     // the part of the map frame buffer shown
    Point drawOffset; // srcRect's top-left
    float horizontalStretchFactor = 1.0f;
    float verticalStretchFactor = 1.0f;
    float scaleFactor = 1.0f;
    Position camera;
    ViewportRange awareRange;

    // On the camera's floor and within the aware range around it.
    bool isInRange(const Position& pos) const
    {
        return pos.z == camera.z && camera.x - (awareRange.left - 1) <= pos.x &&
               pos.x <= camera.x + (awareRange.right - 2) && camera.y - (awareRange.top - 1) <= pos.y &&
               pos.y <= camera.y + (awareRange.bottom - 2);
    }
};
