#pragma once
// Cursors of the X11 window: the system cursors by name, and colour cursors made
// from RGBA images through Xcursor. The pixel conversions are pure functions.
#include <cstdint>
#include <string>
#include <vector>

#include "core/point.h"
#include "core/size.h"

struct _XDisplay;

// A system cursor: its name in the cursor theme, and the core-font shape used
// when the theme has none.
struct SystemCursor
{
    const char* themeName;
    unsigned int fontShape;
};

// The system cursor of a name ("hand", "text", "sizewe"...); the arrow for any
// name not known.
SystemCursor systemCursorOf(const std::string& name);

// RGBA bytes to the premultiplied ARGB words of a cursor image.
std::vector<uint32_t> premultipliedArgb(const uint8_t* rgba, size_t pixelCount);
// RGBA bytes to the straight ARGB words of a window icon.
std::vector<uint32_t> straightArgb(const uint8_t* rgba, size_t pixelCount);
// The hot spot kept inside the image, as the cursor library requires.
Point clampHotSpot(const Point& hotSpot, const Size& size);

// Loads a system cursor (theme first, then the core font); 0 when neither has it.
unsigned long loadSystemCursor(_XDisplay* display, const SystemCursor& cursor);
// One cursor frame of RGBA pixels; 0 when the server refuses it.
unsigned long createImageCursor(_XDisplay* display, const uint8_t* rgba, const Size& size, const Point& hotSpot);
// A cursor that shows nothing, for a hidden mouse.
unsigned long createInvisibleCursor(_XDisplay* display);
