/*
 * Translates cursor names into the window's cursor ids and decides which one the window is told to
 * show. loadCursors and addCursor fill the name map with ids obtained from the window, and
 * pushCursor and popCursor work on a stack of those ids. The stack holds ids rather than names, so
 * registering a name again does not alter entries already pushed.
 */
#include "platform/mouse.h"

#include <algorithm>
#include <iterator>

#include "core/logger.h"
#include "core/qxmldocument.h"
#include "core/qxmlexception.h"
#include "core/resourcemanager.h"
#include "core/stdext/path.h"
#include "platform/platformwindow.h"

Mouse g_mouse;

Mouse::Mouse() : m_window(&g_window) {}

Mouse::Mouse(PlatformWindow& window) : m_window(&window) {}

void Mouse::loadCursors(std::string file)
{
    try {
        file = g_resources.guessFilePath(file, "qxml");
        const QXMLDocumentPtr document = QXMLDocument::parse(file);
        const QXMLNodePtr cursors = document->at("Cursors");
        for (const QXMLNodePtr& cursorNode : cursors->children()) {
            const Point hotSpot = cursorNode->at("hot-spot")->value<Point>();
            // The image path is resolved against the source of its node, so a cursors file can
            // name images relative to itself.
            const std::string image = stdext::resolve_path(cursorNode->at("image")->value(), cursorNode->source());
            const std::string& name = cursorNode->tag();
            const int id = m_window->loadMouseCursor(image, hotSpot);
            // One bad image skips only its own entry; an id registered earlier under the same name
            // remains.
            if (id < 0) {
                g_logger.error("Unable to load cursor {}", name);
                continue;
            }
            m_cursors[name] = id;
        }
        if (const auto it = m_cursors.find("default"); it != m_cursors.end())
            m_window->setMouseCursor(it->second);
    } catch (const std::exception& e) {
        // An exception ends the loading midway: cursors registered so far stay usable, but
        // "default" is not shown.
        g_logger.error("Unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = m_window->loadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error("Unable to load cursor {}", name);
        return;
    }
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors.find(name);
    if (it == m_cursors.end())
        return false;
    m_window->setMouseCursor(it->second);
    // The same cursor may be pushed several times, and each push needs its own pop.
    m_cursorStack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty())
        return;

    // An empty or unregistered name removes the top entry, whichever cursor that is.
    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if (it != m_cursors.end()) {
        // Searching from the back finds the latest push of this cursor; if it is not on the stack,
        // nothing changes.
        const auto entry = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), it->second);
        if (entry == m_cursorStack.rend())
            return;
        // A reverse iterator's base lies one element further on, hence the step: removing 5 from
        // {3, 5, 7} leaves {3, 7}.
        m_cursorStack.erase(std::next(entry).base());
    } else {
        m_cursorStack.pop_back();
    }

    if (!m_cursorStack.empty()) {
        // The top is sent again even if the removed entry lay below it.
        m_window->setMouseCursor(m_cursorStack.back());
        return;
    }
    if (const auto def = m_cursors.find("default"); def != m_cursors.end())
        m_window->setMouseCursor(def->second);
    else
        m_window->restoreMouseCursor();
}

bool Mouse::isPressed(Fw::MouseButton button) const { return m_window->isMouseButtonPressed(button); }

int Mouse::getCursorId(const std::string& name) const
{
    const auto it = m_cursors.find(name);
    return it == m_cursors.end() ? -1 : it->second;
}
