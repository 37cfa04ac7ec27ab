/*
 * Shows a message in a plain Xlib window with one OK button and blocks until it is dismissed. The
 * text is wrapped into lines, the lines fix the size of the box, and one layout then serves both
 * drawing and hit-testing, so the two can't disagree. The box has its own display connection and
 * event loop, so it needs nothing from the main window. The result is false, with nothing shown,
 * when no display or font can be had.
 */
#include "platform/x11/fatalerrorbox.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "core/stdext/unicode.h"

namespace {

constexpr size_t BoxColumns = 72;
constexpr int Padding = 16;
constexpr int ButtonWidth = 88;
constexpr int ButtonHeight = 28;
constexpr int MinimumWidth = 320;

void drawBox(Display* display, Window window, GC gc, XFontStruct* font, const std::vector<std::string>& lines,
             const FatalBoxLayout& layout, bool pressed)
{
    const unsigned long black = BlackPixel(display, DefaultScreen(display));
    const unsigned long white = WhitePixel(display, DefaultScreen(display));
    XSetForeground(display, gc, white);
    XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height));
    XSetForeground(display, gc, black);

    // X places text by its baseline, so the ascent is added to the top: with ascent 11 and descent
    // 2 the first two baselines are 27 and 40.
    const int lineHeight = font->ascent + font->descent;
    int baseline = layout.textTop + font->ascent;
    for (const auto& line : lines) {
        XDrawString(display, window, gc, layout.textX, baseline, line.data(), static_cast<int>(line.size()));
        baseline += lineHeight;
    }

    // XDrawRectangle covers one pixel more than the size it is given, hence the - 1; the outline
    // and the pressed fill then span the same area.
    const Rect& b = layout.button;
    if (pressed)
        XFillRectangle(display, window, gc, b.left(), b.top(), static_cast<unsigned>(b.width()), static_cast<unsigned>(b.height()));
    else
        XDrawRectangle(display, window, gc, b.left(), b.top(), static_cast<unsigned>(b.width() - 1), static_cast<unsigned>(b.height() - 1));
    const int labelWidth = XTextWidth(font, "OK", 2);
    XSetForeground(display, gc, pressed ? white : black);
    XDrawString(display, window, gc, b.left() + (b.width() - labelWidth) / 2,
                b.top() + (b.height() + font->ascent - font->descent) / 2, "OK", 2);
    XFlush(display);
}

} // namespace

// Splits at newlines, then at the last blank that fits, counting bytes. "hello world" at 5 columns
// gives "hello" and "world"; an empty text or paragraph gives one empty line.
std::vector<std::string> wrapBoxText(const std::string& text, size_t columns)
{
    // With zero columns a cut would remove nothing and the loop would not end.
    columns = std::max<size_t>(columns, 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        if (paragraph.empty())
            lines.emplace_back();
        while (!paragraph.empty()) {
            if (paragraph.size() <= columns) {
                lines.push_back(paragraph);
                break;
            }
            // The search includes the index columns itself, as a blank there still leaves a full
            // line before it. A blank at index 0 doesn't count, since it would give an empty line.
            // With none found the word is split: "abcdefgh" at 3 becomes "abc", "def" and "gh".
            size_t cut = paragraph.rfind(' ', columns);
            const bool atBlank = cut != std::string::npos && cut > 0;
            if (!atBlank)
                cut = columns;
            lines.push_back(paragraph.substr(0, cut));
            paragraph.erase(0, atBlank ? cut + 1 : cut);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

FatalBoxLayout layoutFatalBox(const std::vector<std::string>& lines, int charWidth, int lineHeight)
{
    size_t longest = 0;
    for (const auto& line : lines)
        longest = std::max(longest, line.size());
    FatalBoxLayout layout;
    layout.textX = Padding;
    layout.textTop = Padding;
    // With 6-pixel characters, 40 columns need 272 and get the minimum of 320, while 72 columns
    // get 464.
    layout.width = std::max(MinimumWidth, static_cast<int>(longest) * charWidth + 2 * Padding);
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    layout.button = Rect((layout.width - ButtonWidth) / 2, Padding + textHeight + Padding, ButtonWidth, ButtonHeight);
    // The + 1 takes bottom() as the button's last row. Three lines of 13 pixels put the button at
    // y 71 and make the box 115 high.
    layout.height = layout.button.bottom() + 1 + Padding;
    return layout;
}

bool showFatalErrorBox(const std::string& title, const std::string& text)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;

    const int screen = DefaultScreen(display);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    const bool loadedFont = font != nullptr;
    if (!font)
        font = XQueryFont(display, XGContextFromGC(DefaultGC(display, screen)));
    if (!font) {
        XCloseDisplay(display);
        return false;
    }

    const std::vector<std::string> lines = wrapBoxText(text, BoxColumns);
    // The widest character sets the width, so lines fit in a proportional font too.
    const int charWidth = std::max<int>(font->max_bounds.width, 1);
    const FatalBoxLayout layout = layoutFatalBox(lines, charWidth, font->ascent + font->descent);

    const int x = std::max(0, (DisplayWidth(display, screen) - layout.width) / 2);
    const int y = std::max(0, (DisplayHeight(display, screen) - layout.height) / 2);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y,
                                              static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height),
                                              1, BlackPixel(display, screen), WhitePixel(display, screen));
    // Selected before the window is mapped, or the first MapNotify and Expose could be missed.
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);

    XStoreName(display, window, title.c_str());
    // _NET_WM_NAME holds UTF-8, so the title, taken as Latin-1, is converted for it.
    const std::string utf8Title = stdext::latin1_to_utf8(title);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title.data()),
                    static_cast<int>(utf8Title.size()));
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Xlib reads format 32 data as longs, even where a long has 64 bits; an Atom has that size.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialogType), 1);
    XSizeHints hints{};
    // Equal minimum and maximum sizes ask for a fixed window, because the layout is computed once
    // and doesn't follow a resize.
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = layout.width;
    hints.min_height = hints.max_height = layout.height;
    XSetWMNormalHints(display, window, &hints);
    // Asks for a ClientMessage on close; without it the window manager may cut the connection
    // instead.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);

    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetFont(display, gc, font->fid);
    XMapRaised(display, window);

    bool pressed = false;
    bool done = false;
    bool destroyed = false;
    while (!done) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            // The server refuses focus to a window that is not viewable, so the request waits for
            // MapNotify.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        case Expose:
            // Expose events come in series. A count of 0 marks the last one, and a single full
            // redraw covers them all.
            if (event.xexpose.count == 0)
                drawBox(display, window, gc, font, lines, layout, pressed);
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1 && layout.button.contains(Point(event.xbutton.x, event.xbutton.y))) {
                pressed = true;
                drawBox(display, window, gc, font, lines, layout, pressed);
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1 && pressed) {
                // A release outside the button cancels the press and the box stays open.
                done = layout.button.contains(Point(event.xbutton.x, event.xbutton.y));
                pressed = false;
                drawBox(display, window, gc, font, lines, layout, pressed);
            }
            break;
        case KeyPress: {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
            break;
        }
        case ClientMessage:
            done = static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
            break;
        case DestroyNotify:
            // The window is already gone, and destroying it again would raise an X error.
            done = destroyed = true;
            break;
        default:
            break;
        }
    }

    XFreeGC(display, gc);
    if (loadedFont)
        XFreeFont(display, font);
    else
        XFreeFontInfo(nullptr, font, 0);
    if (!destroyed)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
    return true;
}
