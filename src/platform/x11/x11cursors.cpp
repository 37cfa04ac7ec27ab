/*
 * Turns cursor names and RGBA pictures into X cursor handles. A name is first mapped to a pair of
 * theme name and core font shape, and loading that pair tries the theme before the font. Pictures
 * are converted to 32-bit ARGB pixels and handed to Xcursor with a hot spot forced inside the
 * image. The handles are returned without being recorded or freed here, so releasing them is left
 * to the caller.
 */
#include "platform/x11/x11cursors.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace {

struct NamedCursor
{
    std::string_view name;
    SystemCursor cursor;
};

// Doubles as the fallback for unknown names, so it must stay a valid pair.
constexpr SystemCursor Arrow{"left_ptr", XC_left_ptr};

// Several names share one cursor. The theme name and font shape may differ where the core font has
// no equal: "no" falls back from a crossed circle to an X, "appstarting" to the plain watch.
constexpr NamedCursor SystemCursors[] = {
    {"arrow", Arrow},
    {"default", Arrow},
    {"horizontal", {"sb_h_double_arrow", XC_sb_h_double_arrow}},
    {"sizewe", {"sb_h_double_arrow", XC_sb_h_double_arrow}},
    {"vertical", {"sb_v_double_arrow", XC_sb_v_double_arrow}},
    {"sizens", {"sb_v_double_arrow", XC_sb_v_double_arrow}},
    {"diagonal1", {"bottom_right_corner", XC_bottom_right_corner}},
    {"sizenwse", {"bottom_right_corner", XC_bottom_right_corner}},
    {"diagonal2", {"bottom_left_corner", XC_bottom_left_corner}},
    {"sizenesw", {"bottom_left_corner", XC_bottom_left_corner}},
    {"move", {"fleur", XC_fleur}},
    {"sizeall", {"fleur", XC_fleur}},
    {"text", {"xterm", XC_xterm}},
    {"ibeam", {"xterm", XC_xterm}},
    {"textselect", {"xterm", XC_xterm}},
    {"hand", {"hand2", XC_hand2}},
    {"pointer", {"hand2", XC_hand2}},
    {"link", {"hand2", XC_hand2}},
    {"linkselect", {"hand2", XC_hand2}},
    {"cross", {"crosshair", XC_crosshair}},
    {"precision", {"crosshair", XC_crosshair}},
    {"precisionselect", {"crosshair", XC_crosshair}},
    {"wait", {"watch", XC_watch}},
    {"hourglass", {"watch", XC_watch}},
    {"no", {"crossed_circle", XC_X_cursor}},
    {"forbidden", {"crossed_circle", XC_X_cursor}},
    {"unavailable", {"crossed_circle", XC_X_cursor}},
    {"help", {"question_arrow", XC_question_arrow}},
    {"appstarting", {"left_ptr_watch", XC_watch}},
    {"uparrow", {"sb_up_arrow", XC_sb_up_arrow}},
};

} // namespace

// The comparison is exact and case-sensitive: "Hand" is not found and gives the arrow.
SystemCursor systemCursorOf(const std::string& name)
{
    for (const auto& entry : SystemCursors) {
        if (entry.name == name)
            return entry.cursor;
    }
    return Arrow;
}

// Xcursor expects colours already multiplied by alpha. Adding 127 before dividing by 255 rounds to
// nearest: 201 at alpha 128 is 25728, and 25855 / 255 gives 101 where plain division would give
// 100. The buffer must hold four bytes per pixel.
std::vector<uint32_t> premultipliedArgb(const uint8_t* rgba, size_t pixelCount)
{
    std::vector<uint32_t> pixels(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint32_t a = rgba[i * 4 + 3];
        const uint32_t r = (rgba[i * 4] * a + 127) / 255;
        const uint32_t g = (rgba[i * 4 + 1] * a + 127) / 255;
        const uint32_t b = (rgba[i * 4 + 2] * a + 127) / 255;
        pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return pixels;
}

// Same packing as above with the colours untouched, so a fully transparent pixel keeps its colour.
std::vector<uint32_t> straightArgb(const uint8_t* rgba, size_t pixelCount)
{
    std::vector<uint32_t> pixels(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        pixels[i] = (uint32_t(rgba[i * 4 + 3]) << 24) | (uint32_t(rgba[i * 4]) << 16) |
                    (uint32_t(rgba[i * 4 + 1]) << 8) | uint32_t(rgba[i * 4 + 2]);
    }
    return pixels;
}

Point clampHotSpot(const Point& hotSpot, const Size& size)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // For width 32, x = 40 becomes 31 and -3 becomes 0; for width 0 the result is 0.
    return Point(std::clamp(hotSpot.x, 0, std::max(size.width() - 1, 0)),
                 std::clamp(hotSpot.y, 0, std::max(size.height() - 1, 0)));
}

unsigned long loadSystemCursor(_XDisplay* display, const SystemCursor& cursor)
{
    // None here means that the theme offers no such cursor; the core font shape then stands in.
    Cursor handle = XcursorLibraryLoadCursor(display, cursor.themeName);
    if (handle == None)
        handle = XCreateFontCursor(display, cursor.fontShape);
    return handle;
}

unsigned long createImageCursor(_XDisplay* display, const uint8_t* rgba, const Size& size, const Point& hotSpot)
{
    if (size.width() <= 0 || size.height() <= 0)
        return None;
    XcursorImage* image = XcursorImageCreate(size.width(), size.height());
    if (!image)
        return None;
    // Clamped before the casts below, because a negative coordinate would turn into a huge
    // unsigned one.
    const Point hot = clampHotSpot(hotSpot, size);
    image->xhot = static_cast<XcursorDim>(hot.x);
    image->yhot = static_cast<XcursorDim>(hot.y);
    // Both factors are widened first so that the product is not computed in int.
    const auto pixels = premultipliedArgb(rgba, static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()));
    std::memcpy(image->pixels, pixels.data(), pixels.size() * sizeof(uint32_t));
    const Cursor cursor = XcursorImageLoadCursor(display, image);
    // The cursor lives on in the server, so the client-side image can go.
    XcursorImageDestroy(image);
    return cursor;
}

unsigned long createInvisibleCursor(_XDisplay* display)
{
    const Window root = DefaultRootWindow(display);
    static const char empty[1] = {0};
    const Pixmap pixmap = XCreateBitmapFromData(display, root, empty, 1, 1);
    XColor black{};
    // One bitmap serves as both shape and mask. Its single bit is 0, and a 0 in the mask leaves
    // the pixel undrawn, so the colours do not matter.
    const Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
    // The server allows the pixmap to be freed as soon as the cursor has been created.
    XFreePixmap(display, pixmap);
    return cursor;
}
