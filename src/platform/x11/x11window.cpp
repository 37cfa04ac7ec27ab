// X11Window: creation and teardown, the per-pass poll and the translation of
// Xlib events into window messages.
#include "platform/x11/x11window.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/statsscope.h"
#include "core/stdext/unicode.h"
#include "platform/x11/x11cursors.h"
#include "platform/x11/x11errors.h"

namespace {
// The event mask of the client window: input, structure, focus and the
// properties a window manager writes (its state).
constexpr long WindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                 PointerMotionMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                                 ExposureMask;
} // namespace

// The sizes are stored before there is a window because init() centres by the stored size, and
// createWindow() takes the window's size and its minimum from the stored values.
X11Window::X11Window() : m_context(createWindowContext())
{
    storeSize(Size(DefaultWidth, DefaultHeight));
    storeMinimumSize(Size(DefaultWidth, DefaultHeight));
}

X11Window::~X11Window() = default;

// The order of the steps matters. The error handlers come before the first connection, and the
// display before everything that takes it. The context gets the display before createWindow(),
// which asks it for a visual; the clipboard, the input method and the surface come after, as they
// need m_window.
void X11Window::init()
{
    // A fatal message from now on shows the error box (g_window outlives every caller).
    g_logger.setFatalHandler([](std::string_view text) { g_window.displayFatalError(std::string(text)); });

    installX11ErrorHandlers();
    openDisplay();
    readModifierMasks();
    m_defaultCursor = loadSystemCursor(m_display, systemCursorOf("arrow"));
    m_invisibleCursor = createInvisibleCursor(m_display);

    storePosition(centeredPosition(getDisplaySize(), getSize()));
    updateUnmaximizedGeometry();

    m_context->initDisplay(m_display);
    createWindow();
    m_clipboard.init(m_display, m_window);
    openInputMethod();
    m_context->createSurface(m_window);
    m_context->createContext();
    m_context->makeCurrent();
}

// Tries at least once, even with no patience, and then about every 20 ms until the deadline, so
// two seconds allow roughly 100 tries. Without DISPLAY there is no server to wait for and it gives
// up at once. The caller has to close the connection it gets.
_XDisplay* X11Window::connect(std::chrono::milliseconds patience)
{
    // A server refuses connections now and then when busy, and for a moment while it
    // resets after its last client left: a refusal is tried again for a while.
    if (!std::getenv("DISPLAY"))
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Besides connecting, this caches the root window, the screen size and the atoms, so that event
// handling can compare atom numbers without asking the server again.
void X11Window::openDisplay()
{
    m_display = connect(std::chrono::seconds(2));
    if (!m_display) {
        const char* name = std::getenv("DISPLAY");
        g_logger.error("Unable to open the X display '{}'", name ? name : "");
        g_logger.fatal("Unable to create window");
    }
    const int screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, screen);
    // Width and height are packed into one atomic value, so a reader on another thread cannot see
    // the width of one size with the height of another.
    m_displaySize.store(packSize(Size(DisplayWidth(m_display, screen), DisplayHeight(m_display, screen))),
                        std::memory_order_release);

    // False means that a name unknown to the server is created, so the atoms are usable even when
    // no window manager has registered them yet.
    m_atoms.wmProtocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_atoms.wmDeleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    m_atoms.netWmPing = XInternAtom(m_display, "_NET_WM_PING", False);
    m_atoms.netWmPid = XInternAtom(m_display, "_NET_WM_PID", False);
    m_atoms.netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_atoms.netWmIcon = XInternAtom(m_display, "_NET_WM_ICON", False);
    m_atoms.netWmState = XInternAtom(m_display, "_NET_WM_STATE", False);
    m_atoms.netWmStateMaximizedVert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_atoms.netWmStateMaximizedHorz = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m_atoms.netWmStateFullscreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    m_atoms.netWmStateHidden = XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False);
    m_atoms.netSupportingWmCheck = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    m_atoms.utf8String = XInternAtom(m_display, "UTF8_STRING", False);

    // Held keys repeat as presses only, without the releases between them.
    Bool supported = False;
    // Both the call and the flag must say yes. isAutoRepeatRelease() filters the extra releases
    // itself when this is false.
    m_detectableAutoRepeat = XkbSetDetectableAutoRepeat(m_display, True, &supported) && supported;
}

// The bits are gathered in locals and replace a default only when a matching key was found, so a
// server with no NumLock in its map keeps Mod2. When several modifiers carry keys of the same
// role, their bits are joined.
void X11Window::readModifierMasks()
{
    m_masks = ModifierMasks{};
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return;
    uint32_t alt = 0, meta = 0, numLock = 0;
    // Modifiers 3..7 are Mod1..Mod5; which of them Alt, the system key and NumLock
    // are depends on the server's map.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The map is a table with max_keypermod key codes for each modifier. With 4 codes per
            // modifier, those of Mod1 (index 3) start at 3 * 4 = 12. Unused places hold 0.
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            if (code == 0)
                continue;
            const KeySym sym = XkbKeycodeToKeysym(m_display, code, 0, 0);
            // A modifier's index is also its bit number in an event's state: Mod4 has index 6, and
            // 1 << 6 is ModifierMasks::Mod4Bit.
            const uint32_t bit = 1u << modifier;
            if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R)
                alt |= bit;
            else if (sym == XK_Super_L || sym == XK_Super_R || sym == XK_Hyper_L || sym == XK_Hyper_R)
                meta |= bit;
            else if (sym == XK_Num_Lock)
                numLock |= bit;
        }
    }
    XFreeModifiermap(map);
    if (alt)
        m_masks.alt = alt;
    if (meta)
        m_masks.meta = meta;
    if (numLock)
        m_masks.numLock = numLock;
}

// Creates the window with the visual the context asks for, then sets its class, protocols, process
// id and size hints. It is not mapped here, so a window manager finds these properties in place
// when the window is first shown.
void X11Window::createWindow()
{
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    int depth = DefaultDepth(m_display, screen);
    // The context's surface has to match the window's visual. An id of 0, or one the server does
    // not list, leaves the screen's default visual and depth.
    if (const unsigned long visualId = m_context->getNativeVisualId()) {
        XVisualInfo wanted{};
        wanted.visualid = visualId;
        int count = 0;
        if (XVisualInfo* info = XGetVisualInfo(m_display, VisualIDMask, &wanted, &count)) {
            if (count > 0) {
                visual = info->visual;
                depth = info->depth;
            }
            XFree(info);
        }
    }

    X11ErrorTrap trap;
    m_colormap = XCreateColormap(m_display, m_root, visual, AllocNone);
    XSetWindowAttributes attributes{};
    // A window whose visual or depth differs from its parent's needs a colormap and a border pixel
    // of its own; with the inherited ones the server would answer BadMatch.
    attributes.colormap = m_colormap;
    attributes.background_pixel = WhitePixel(m_display, screen);
    attributes.border_pixel = 0;
    attributes.event_mask = WindowEventMask;
    const Rect frame = adjustWindowRect(Rect(getPosition(), getSize()));
    m_window = XCreateWindow(m_display, m_root, frame.left(), frame.top(), static_cast<unsigned>(frame.width()),
                             static_cast<unsigned>(frame.height()), 0, depth, InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    // XCreateWindow hands out an id before the server has seen the request, so only the round trip
    // shows whether the window exists. The id is cleared on failure so that terminate() does not
    // destroy a window that was never made.
    if (!trap.sync(m_display) || !m_window) {
        m_window = 0;
        g_logger.fatal("Unable to create window");
    }
    m_clientSize = getSize();

    // The class by which other programs find this one.
    XClassHint classHint{};
    classHint.res_name = const_cast<char*>(WindowClassName);
    classHint.res_class = const_cast<char*>(WindowClassName);
    XSetClassHint(m_display, m_window, &classHint);

    // With WM_DELETE_WINDOW listed, the close button sends a message that handleEvent() turns into
    // Close, where a window manager would otherwise cut the connection. Listing _NET_WM_PING
    // promises the answer that handleEvent() gives.
    Atom protocols[] = {m_atoms.wmDeleteWindow, m_atoms.netWmPing};
    XSetWMProtocols(m_display, m_window, protocols, 2);

    // Xlib reads format 32 data as an array of longs, even where a long has 64 bits, so the pid is
    // widened before its address is passed.
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(m_display, m_window, m_atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    updateSizeHints();
    XFlush(m_display);
}

// Does nothing until the window exists; createWindow() calls it once there is one. The minimum is
// stored as a client size and goes through adjustWindowRect(), as the window's own size does on
// creation.
void X11Window::updateSizeHints()
{
    if (!m_window)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    const Size minimum = getMinimumSize();
    const Rect track = adjustWindowRect(Rect(0, 0, minimum.width(), minimum.height()));
    const Point position = getPosition();
    // The flags tell which fields count, and the call replaces the whole property, so all three
    // hints are given each time. USPosition marks the position as the user's choice, which window
    // managers tend to respect instead of placing the window themselves.
    hints->flags = PMinSize | PWinGravity | USPosition;
    hints->min_width = track.width();
    hints->min_height = track.height();
    // The position given is the client area's, whatever frame surrounds it.
    hints->win_gravity = StaticGravity;
    hints->x = position.x;
    hints->y = position.y;
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
}

// Ends with both handles set or both null, so the other methods need to test only m_inputContext.
// It must run after createWindow(), since the input context is tied to m_window.
void X11Window::openInputMethod()
{
    // Compose and dead keys need an input method; without one the key's own
    // Latin-1 text is used.
    XSetLocaleModifiers("");
    m_inputMethod = XOpenIM(m_display, nullptr, nullptr, nullptr);
    if (!m_inputMethod)
        return;
    // These styles leave showing the unfinished composition to the input method, so the window
    // needs no drawing callbacks for it.
    m_inputContext = XCreateIC(m_inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                               m_window, XNFocusWindow, m_window, nullptr);
    if (!m_inputContext) {
        XCloseIM(m_inputMethod);
        m_inputMethod = nullptr;
    }
}

// Releases things before what they depend on: the cursors, context, clipboard and input method go
// while the window and display still exist, and the connection is closed last. Handles are zeroed
// as they go, and a null display returns at once, so a second call does nothing.
void X11Window::terminate()
{
    if (!m_display)
        return;

    m_currentCursor = 0;
    // clear() hands back the handles the set held, and they are freed here.
    for (const CursorSet::Handle handle : m_cursors.clear())
        XFreeCursor(m_display, static_cast<Cursor>(handle));
    for (const auto& [name, handle] : m_systemCursors)
        XFreeCursor(m_display, handle);
    m_systemCursors.clear();
    for (unsigned long* cursor : {&m_defaultCursor, &m_invisibleCursor}) {
        if (*cursor)
            XFreeCursor(m_display, *cursor);
        *cursor = 0;
    }

    m_context->terminate();
    m_clipboard.terminate();
    // An input context belongs to its input method and has to be destroyed before the method is
    // closed.
    if (m_inputContext)
        XDestroyIC(m_inputContext);
    if (m_inputMethod)
        XCloseIM(m_inputMethod);
    m_inputContext = nullptr;
    m_inputMethod = nullptr;

    if (m_window)
        XDestroyWindow(m_display, m_window);
    m_window = 0;
    if (m_colormap)
        XFreeColormap(m_display, m_colormap);
    m_colormap = 0;
    XCloseDisplay(m_display);
    m_display = nullptr;
    // reportWindowState() compares against these values; once reset, a window created later
    // reports its first appearance as a change.
    m_mapped = m_reportedVisible = m_reportedMaximized = false;
    m_hidden.store(true, std::memory_order_release);
    // The window is gone: it no longer counts as visible (a new one starts hidden).
    processSizeMessage(SizeMessage::Minimized, getWidth(), getHeight());
}

void X11Window::makeCurrent()
{
    if (m_context->hasContext())
        m_context->makeCurrent();
}

// One pass handles key repeat, then the waiting events, then the geometry, which therefore sees
// the moves and sizes of this same pass. Key repeat and geometry are updated even without a
// display.
void X11Window::poll()
{
    StatsScope scope(2, "PollWindow");
    updateKeyRepeat();
    if (m_display)
        pumpEvents();
    updateUnmaximizedGeometry();
    // The frame is remembered even while the mouse is hidden, so that the current one is known
    // when the pointer returns. Defining it at once would make the hidden pointer visible again.
    if (const auto frame = m_cursors.animate(g_clock.millis())) {
        m_currentCursor = static_cast<unsigned long>(*frame);
        if (!m_mouseHidden)
            defineCursor(m_currentCursor);
    }
}

void X11Window::swapBuffers() { m_context->swapBuffers(); }

// XPending also flushes the requests still buffered, and XNextEvent cannot block because it is
// called only when an event is waiting. Events that arrive during the loop are handled in the same
// pass.
void X11Window::pumpEvents()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The input method takes the key events that compose a character.
        if (m_inputContext && XFilterEvent(&event, None))
            continue;
        handleEvent(event);
    }
}

// Key, button and motion events rebuild m_keyboard from their own state field, so a modifier let
// go while another window had the focus does not stay held. Messages from events without such a
// field carry the last known state.
void X11Window::handleEvent(_XEvent& event)
{
    switch (event.type) {
    case KeyPress:
        handleKey(event, true);
        break;
    case KeyRelease:
        // Dropping the releases that belong to repeats lets a held key read as a run of presses
        // with one release at its end.
        if (!isAutoRepeatRelease(event))
            handleKey(event, false);
        break;
    case ButtonPress:
    case ButtonRelease:
        m_keyboard = keyboardStateOf(event.xbutton.state, m_masks);
        if (const auto message = buttonMessage(event.type == ButtonPress, event.xbutton.button, m_keyboard))
            dispatch(*message);
        break;
    case MotionNotify:
        m_keyboard = keyboardStateOf(event.xmotion.state, m_masks);
        dispatch(motionMessage(event.xmotion.x, event.xmotion.y, m_keyboard));
        break;
    case FocusIn:
    case FocusOut: {
        // NotifyPointer events are sent because the pointer is inside the window, not because the
        // window itself gained or lost the focus.
        if (event.xfocus.detail == NotifyPointer)
            break;
        const bool active = event.type == FocusIn;
        // After the focus is lost, the releases of held keys go to another window, so the state is
        // emptied. When it is gained, the server is asked which modifiers are down, as their
        // presses went elsewhere.
        m_keyboard = KeyboardState{};
        if (active) {
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &mask))
                m_keyboard = keyboardStateOf(mask, m_masks);
        }
        if (m_inputContext) {
            if (active)
                XSetICFocus(m_inputContext);
            else
                XUnsetICFocus(m_inputContext);
        }
        WindowMessage message;
        message.kind = WindowMessage::Activate;
        message.active = active;
        message.keyboard = m_keyboard;
        dispatch(message);
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type == m_atoms.wmProtocols) {
            const auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == m_atoms.wmDeleteWindow) {
                WindowMessage message;
                message.kind = WindowMessage::Close;
                message.keyboard = m_keyboard;
                dispatch(message);
            } else if (protocol == m_atoms.netWmPing) {
                // A ping is answered by sending the same message to the root window with only its
                // window field changed. A window manager may take a missing answer as a sign that
                // the program hangs.
                XEvent reply = event;
                reply.xclient.window = m_root;
                XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
            }
        }
        break;
    case Expose:
        if (event.xexpose.window == m_window)
            requestRedraw();
        break;
    case ConfigureNotify:
        handleConfigure(event);
        requestRedraw();
        break;
    case MapNotify:
        if (event.xmap.window == m_window) {
            requestRedraw();
            // Set before the report, which treats a window that is not mapped as minimized.
            m_mapped = true;
            reportWindowState();
        }
        break;
    case UnmapNotify:
        if (event.xunmap.window == m_window) {
            m_mapped = false;
            reportWindowState();
        }
        break;
    case PropertyNotify:
        // The window manager notes maximizing and hiding in this property, so a change here can
        // mean a new state without any map or unmap event.
        if (event.xproperty.atom == m_atoms.netWmState)
            reportWindowState();
        break;
    // These concern a selection this program owns: another program asks for its content, or takes
    // the ownership over.
    case SelectionRequest:
    case SelectionClear:
        m_clipboard.handleEvent(event);
        break;
    default:
        break;
    }
}

// Sends the key message first and then, for a press, one message per typed character. The key is
// named by its unshifted symbol, with the resolved one deciding on the keypad, while the text
// comes from the input method or, without one, from the key's Latin-1 characters.
void X11Window::handleKey(_XEvent& event, bool press)
{
    XKeyEvent& key = event.xkey;
    const KeySym unshifted = XLookupKeysym(&key, 0);
    KeySym resolved = NoSymbol;
    std::string text;
    char buffer[64];

    // Xutf8LookupString is defined for presses only, so a release takes the other branch even when
    // there is an input context.
    if (press && m_inputContext) {
        Status status = 0;
        int length = Xutf8LookupString(m_inputContext, &key, buffer, sizeof(buffer), &resolved, &status);
        std::string large;
        // Text longer than the 64 bytes of the buffer is reported with the length it needs, and
        // the same event is looked up again with a string of that size.
        if (status == XBufferOverflow) {
            large.resize(static_cast<size_t>(length));
            length = Xutf8LookupString(m_inputContext, &key, large.data(), length, &resolved, &status);
        }
        if (status == XLookupChars || status == XLookupBoth)
            text = large.empty() ? std::string(buffer, static_cast<size_t>(length)) : large.substr(0, static_cast<size_t>(length));
        // The symbol is valid only with these two statuses. For composed text without a key it
        // becomes NoSymbol, which is 0, and keySymbolOf() falls back to the unshifted symbol.
        if (status != XLookupKeySym && status != XLookupBoth)
            resolved = NoSymbol;
    } else {
        const int length = XLookupString(&key, buffer, sizeof(buffer), &resolved, nullptr);
        if (press && length > 0)
            text = stdext::latin1_to_utf8(std::string_view(buffer, static_cast<size_t>(length)));
    }

    const uint32_t keysym = keySymbolOf(static_cast<uint32_t>(unshifted), static_cast<uint32_t>(resolved));
    m_keyboard = keyboardStateOf(key.state, m_masks, static_cast<uint32_t>(unshifted), press);
    dispatch(keyMessage(press, keysym, key.keycode, m_keyboard));

    if (press && !text.empty()) {
        std::vector<WindowMessage> characters;
        appendCharMessages(text, m_keyboard, characters);
        for (const WindowMessage& character : characters)
            dispatch(character);
    }
}

// Looks at the next event without removing it, so the matching press is still handled by
// pumpEvents(). The queue is checked first because XPeekEvent blocks when it is empty. If no event
// is waiting, the release counts as a real one.
bool X11Window::isAutoRepeatRelease(const _XEvent& event)
{
    if (m_detectableAutoRepeat || XEventsQueued(m_display, QueuedAfterReading) == 0)
        return false;
    // Without detectable repeat the server sends a release and a press with the
    // same time for every repeat.
    XEvent next;
    XPeekEvent(m_display, &next);
    return next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time;
}

// Sends a Move and then a Size for each notice about this window, without checking whether either
// changed.
void X11Window::handleConfigure(const _XEvent& event)
{
    const XConfigureEvent& configure = event.xconfigure;
    if (configure.window != m_window)
        return;

    // A window manager's own notices give screen coordinates; the server's give
    // them relative to the frame the window sits in.
    int x = configure.x;
    int y = configure.y;
    // In a frame at (100, 100) with a 4 pixel border and a 24 pixel title, the server's notice can
    // say (4, 24); translating the window's origin to the root gives (104, 124).
    if (!configure.send_event) {
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, m_root, 0, 0, &x, &y, &child);
    }
    WindowMessage move;
    move.kind = WindowMessage::Move;
    move.keyboard = m_keyboard;
    move.x = x;
    move.y = y;
    dispatch(move);

    // Kept because reportWindowState() also sends the client size, but runs on events that do not
    // carry it.
    m_clientSize = Size(configure.width, configure.height);
    WindowMessage size;
    size.kind = WindowMessage::Size;
    size.sizeKind = WindowMessage::OtherSize;
    size.keyboard = m_keyboard;
    size.x = configure.width;
    size.y = configure.height;
    dispatch(size);
}

// A window without the property still gives Success, but with format 0, and the result is then a
// default WindowState. The length of 64 counts 32-bit units, which allows for 64 atoms.
X11Window::WindowState X11Window::readWindowState()
{
    WindowState state;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_window, m_atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        bool vertical = false, horizontal = false;
        for (unsigned long i = 0; i < count; ++i) {
            vertical = vertical || atoms[i] == m_atoms.netWmStateMaximizedVert;
            horizontal = horizontal || atoms[i] == m_atoms.netWmStateMaximizedHorz;
            state.fullscreen = state.fullscreen || atoms[i] == m_atoms.netWmStateFullscreen;
            state.hidden = state.hidden || atoms[i] == m_atoms.netWmStateHidden;
        }
        // A window stretched in one direction only does not count as maximized.
        state.maximized = vertical && horizontal;
    }
    // Xlib can allocate data even when the checks above reject it, so it is freed outside them.
    if (data)
        XFree(data);
    return state;
}

// Replaces the whole list, so the caller passes the complete state and not just a change. A state
// with nothing set writes an empty list.
void X11Window::writeWindowState(const WindowState& state)
{
    std::vector<Atom> atoms;
    if (state.maximized) {
        atoms.push_back(m_atoms.netWmStateMaximizedVert);
        atoms.push_back(m_atoms.netWmStateMaximizedHorz);
    }
    if (state.fullscreen)
        atoms.push_back(m_atoms.netWmStateFullscreen);
    if (state.hidden)
        atoms.push_back(m_atoms.netWmStateHidden);
    XChangeProperty(m_display, m_window, m_atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Map, unmap and property events all lead here, and a message goes out only when visibility or
// maximizing changed. Not being visible outranks being maximized: a maximized window that is
// hidden reports Minimized, and Maximized again when it returns. A change of fullscreen alone
// reports nothing.
void X11Window::reportWindowState()
{
    const WindowState state = m_mapped ? readWindowState() : WindowState{};
    const bool visible = m_mapped && !state.hidden;
    const bool maximized = visible && state.maximized;
    if (visible == m_reportedVisible && maximized == m_reportedMaximized)
        return;
    // Stored before the dispatch, so that if handling the message leads back here, the comparison
    // is made with the new state.
    m_reportedVisible = visible;
    m_reportedMaximized = maximized;

    WindowMessage message;
    message.kind = WindowMessage::Size;
    message.sizeKind = !visible ? WindowMessage::Minimized : maximized ? WindowMessage::Maximized : WindowMessage::Restored;
    message.keyboard = m_keyboard;
    message.x = m_clientSize.width();
    message.y = m_clientSize.height();
    dispatch(message);
}

bool X11Window::hasWindowManager()
{
    // A compliant window manager names a window of its own on the root window,
    // and that window names itself.
    auto checkWindow = [this](Window window) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window named = 0;
        if (XGetWindowProperty(m_display, window, m_atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &remaining, &data) == Success &&
            data && format == 32 && count == 1)
            named = *reinterpret_cast<const Window*>(data);
        if (data)
            XFree(data);
        return named;
    };
    const Window wm = checkWindow(m_root);
    if (!wm)
        return false;
    // The root's property can outlive the window manager that wrote it, and its id may then name
    // no window or a different one. Reading from a missing window raises an error, which the trap
    // catches; a window that does not name itself fails the comparison.
    X11ErrorTrap trap;
    const Window self = checkWindow(wm);
    return trap.sync(m_display) && self == wm;
}
