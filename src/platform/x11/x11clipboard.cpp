/*
 * Serves and reads the X11 CLIPBOARD selection over two separate connections. On the window's
 * connection the program claims the selection, keeps the text and answers other programs' requests
 * as events arrive. Reads go over a private connection opened on first use, which asks the current
 * owner to convert the selection and waits a limited time for the answer. One mutex guards the
 * kept text and ownership, the other the whole of a read. Where both are held, the reader mutex is
 * taken first, and that order must stay so that threads cannot deadlock.
 */
#include "platform/x11/x11clipboard.h"

#include <chrono>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/stdext/unicode.h"

namespace {

// Control characters other than tab, line feed and carriage return are dropped,
// as the UTF-8 reading does.
std::string filteredLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto code = static_cast<uint8_t>(c);
        // The unsigned code matters: where char is signed, a Latin-1 byte such as 0xE9 would be
        // negative and fail the test.
        if (code >= 32 || c == '\t' || c == '\n' || c == '\r')
            text.push_back(c);
    }
    return text;
}

// Waits only for bytes on the socket and reads none. Events already in Xlib's queue do not wake
// it, so the caller must check the queue before calling.
bool waitForEvent(Display* display, int timeoutMs)
{
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    return ::poll(&descriptor, 1, timeoutMs) > 0;
}

} // namespace

X11Clipboard::~X11Clipboard() { terminate(); }

void X11Clipboard::init(_XDisplay* display, unsigned long window)
{
    {
        // getText reads these two from other threads. The atoms below need no lock, as only
        // setText and handleEvent on the main thread use them; the reader looks up its own.
        std::lock_guard lock(m_textMutex);
        m_display = display;
        m_window = window;
    }
    m_clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    m_targetsAtom = XInternAtom(display, "TARGETS", False);
    m_utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    m_textAtom = XInternAtom(display, "TEXT", False);
}

// The two mutexes are taken one after the other, never together. Taking the reader mutex waits for
// a read in progress, so this call can block until that read finishes or times out.
void X11Clipboard::terminate()
{
    {
        std::lock_guard lock(m_readerMutex);
        if (m_reader) {
            // Closing the connection also destroys the reader's window on the server.
            XCloseDisplay(m_reader);
            m_reader = nullptr;
            m_readerWindow = 0;
        }
    }
    std::lock_guard lock(m_textMutex);
    m_owned = false;
    m_text.clear();
    // The window's connection is only forgotten, not closed. A null display turns later setText
    // calls into no-ops and makes getText answer empty.
    m_display = nullptr;
    m_window = 0;
}

void X11Clipboard::setText(const std::string& text)
{
    if (!m_display)
        return;
    XSetSelectionOwner(m_display, m_clipboardAtom, m_window, CurrentTime);
    // XSetSelectionOwner reports no result, so the server is asked who owns the selection now. If
    // the claim failed, no text is kept.
    const bool owned = XGetSelectionOwner(m_display, m_clipboardAtom) == m_window;
    std::lock_guard lock(m_textMutex);
    m_owned = owned;
    m_text = owned ? text : std::string();
}

bool X11Clipboard::handleEvent(const _XEvent& event)
{
    if (event.type == SelectionClear) {
        // Losing some other selection is not the clipboard's business; false leaves the event to
        // the caller.
        if (event.xselectionclear.selection != m_clipboardAtom)
            return false;
        std::lock_guard lock(m_textMutex);
        m_owned = false;
        m_text.clear();
        return true;
    }
    if (event.type != SelectionRequest)
        return false;

    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients name no property: the target's name stands in for it.
    const Atom property = request.property != None ? request.property : request.target;
    // None tells the requestor that the conversion was refused. It stays so unless a branch below
    // has stored data in the property.
    reply.property = None;

    std::string text;
    bool owned = false;
    {
        // The text is copied so that the lock is not held during the X calls.
        std::lock_guard lock(m_textMutex);
        owned = m_owned;
        text = m_text;
    }

    if (owned && request.selection == m_clipboardAtom) {
        if (request.target == m_targetsAtom) {
            // For format 32 Xlib expects an array of longs, which Atom is, whatever the width on
            // the wire.
            const Atom targets[] = {m_targetsAtom, m_utf8Atom, XA_STRING, m_textAtom};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 4);
            reply.property = property;
        } else if (request.target == m_utf8Atom || request.target == m_textAtom) {
            // TEXT lets the owner pick the encoding, so both targets are answered as UTF8_STRING.
            // Characters above 127 grow, 0xE9 becoming two bytes, hence the length of the
            // converted string.
            const std::string utf8 = stdext::latin1_to_utf8(text);
            XChangeProperty(m_display, request.requestor, property, m_utf8Atom, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
            reply.property = property;
        } else if (request.target == XA_STRING) {
            // STRING is Latin-1 by definition.
            XChangeProperty(m_display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            reply.property = property;
        }
    }

    XEvent notify{};
    notify.xselection = reply;
    // Sent for refusals too, since the requestor is waiting for an answer.
    XSendEvent(m_display, request.requestor, False, NoEventMask, &notify);
    XFlush(m_display);
    return true;
}

// Needs m_readerMutex held. The connection stays open for later reads; after a failure m_reader is
// still null, so the next read tries again.
bool X11Clipboard::openReader()
{
    if (m_reader)
        return true;
    m_reader = XOpenDisplay(nullptr);
    if (!m_reader)
        return false;
    // Never mapped: it only gives the selection's owner a window to deliver to.
    m_readerWindow = XCreateSimpleWindow(m_reader, DefaultRootWindow(m_reader), 0, 0, 1, 1, 0, 0, 0);
    m_readerProperty = XInternAtom(m_reader, "VELMORA_CLIPBOARD", False);
    return true;
}

std::string X11Clipboard::getText()
{
    unsigned long window = 0;
    {
        std::lock_guard lock(m_textMutex);
        if (!m_display)
            return {};
        // Copied so that the text mutex is free again before the read, which may wait long.
        // Otherwise the main thread could not take it to answer a request.
        window = m_window;
    }
    std::lock_guard lock(m_readerMutex);
    if (!openReader())
        return {};

    const Atom clipboard = XInternAtom(m_reader, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(m_reader, clipboard);
    if (owner == None)
        return {};
    // Window ids are valid across the whole server, so an id from the other connection can be
    // compared. If ownership is not recorded here, the text is requested like anyone else's.
    if (owner == window) {
        std::lock_guard textLock(m_textMutex);
        if (m_owned)
            return m_text;
    }
    return readFromOwner();
}

std::string X11Clipboard::readFromOwner()
{
    const Atom clipboard = XInternAtom(m_reader, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(m_reader, "UTF8_STRING", False);

    // UTF-8 is asked for first, and STRING only when the owner refuses that.
    for (const Atom target : {utf8, static_cast<Atom>(XA_STRING)}) {
        // Removes what an earlier, abandoned read may have left, so that old data is not taken for
        // this answer.
        XDeleteProperty(m_reader, m_readerWindow, m_readerProperty);
        XConvertSelection(m_reader, clipboard, target, m_readerProperty, m_readerWindow, CurrentTime);
        XFlush(m_reader);

        bool answered = false;
        bool converted = false;
        // Each target has its own deadline: a late refusal of the first followed by silence on the
        // second can take nearly 2000 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
        while (!answered) {
            XEvent event;
            if (XCheckTypedWindowEvent(m_reader, m_readerWindow, SelectionNotify, &event)) {
                answered = true;
                converted = event.xselection.property != None;
                break;
            }
            // Recomputed on every pass, so wakeups that bring no answer cannot extend the wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return {};
            waitForEvent(m_reader, static_cast<int>(left));
            // Moves what arrived on the socket into Xlib's queue, where the check at the top of
            // the loop finds it.
            XEventsQueued(m_reader, QueuedAfterReading);
        }
        if (!converted)
            continue;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Up to 16 MiB of text; larger (incremental) transfers are not read.
        if (XGetWindowProperty(m_reader, m_readerWindow, m_readerProperty, 0, 4 * 1024 * 1024, True, AnyPropertyType,
                               &type, &format, &count, &remaining, &data) != Success)
            return {};
        std::string bytes;
        // The count is in units of the format, so it equals bytes only for format 8.
        if (data && format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        // Also turns away an incremental transfer, whose property has a type of its own. The data
        // is already freed at this point.
        if (format != 8 || (type != utf8 && type != XA_STRING))
            return {};
        // The type the owner delivered decides the decoding, not the target asked for.
        if (type == XA_STRING)
            return filteredLatin1(bytes);
        try {
            return stdext::utf8_to_latin1(bytes);
        } catch (const std::exception&) {
            return {}; // not UTF-8 after all
        }
    }
    return {};
}
