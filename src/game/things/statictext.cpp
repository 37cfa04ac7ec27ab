/*
 * Keeps the queue of messages in a speech bubble, composes them into one wrapped text and removes
 * them as they expire. addMessage stores each message with its absolute expiry time, calls compose
 * and makes sure one event is pending for the front message. That event runs update, which pops
 * the front and either composes and schedules again or asks the map to drop the bubble.
 */
#include "game/things/statictext.h"

#include <algorithm>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "game/map/map.h"
#include "game/session/gameconfig.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"

namespace {
bool isDoubleTimeMode(uint8_t mode) { return mode == 3 || mode == 35 || mode == 43; }
} // namespace

StaticText::StaticText()
{
    m_text.setFont(g_gameConfig.getStaticTextFont());
    m_text.setAlign(Fw::AlignCenter);
}

bool StaticText::addMessage(const std::string& name, uint8_t mode, const std::string& text)
{
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode)
            return false;
        // The pending event was timed for the message dropped here. update pops whatever is in
        // front, so leaving the event alive would remove the next message too early.
        if (m_messages.size() >= MaxMessages) {
            m_messages.pop_front();
            if (m_updateEvent) {
                m_updateEvent->cancel();
                m_updateEvent.reset();
            }
        }
    } else {
        m_name = name;
        m_mode = mode;
    }

    // Length is counted in bytes. With 60 ms per character and a minimum of 3000 ms, 20 bytes give
    // 1200, raised to 3000, and a double-time mode makes it 6000.
    int64_t duration = std::max<int64_t>(static_cast<int64_t>(text.size()) * g_gameConfig.getStaticDurationPerCharacter(),
                                         g_gameConfig.getMinStaticTextDuration());
    if (isDoubleTimeMode(mode))
        duration *= 2;
    if (g_app.mustOptimize())
        duration /= 2;
    m_messages.emplace_back(text, g_clock.millis() + duration);
    compose();
    // An event still pending belongs to the front message, which appending does not change.
    if (!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::setText(const std::string& text)
{
    m_text.setText(text);
}

void StaticText::setFont(const std::string& fontName)
{
    setBitmapFont(g_fonts.getFont(fontName));
}

void StaticText::setBitmapFont(const std::shared_ptr<BitmapFont>& font)
{
    if (font == m_text.getFont())
        return;
    m_text.setFont(font);
}

void StaticText::layout(const std::string& text)
{
    if (text != m_text.getText())
        m_text.setText(text);
}

void StaticText::compose()
{
    std::string text;
    // Modes with a heading put the speaker's name on the first line; the others show only the
    // messages. An unlisted mode keeps the current colour, while a listed one overwrites a colour
    // given through setColor.
    switch (m_mode) {
    case 1:
        text = m_name + " says:\n";
        m_color = Color(239, 239, 0);
        break;
    case 2:
        text = m_name + " whispers:\n";
        m_color = Color(239, 239, 0);
        break;
    case 3:
        text = m_name + " yells:\n";
        m_color = Color(239, 239, 0);
        break;
    case 9:
    case 34:
    case 35:
    case 43:
    case 44:
        m_color = Color(254, 101, 0);
        break;
    case 10:
    case 51:
        text = m_name + " says:\n";
        m_color = Color(95, 247, 247);
        break;
    default:
        g_logger.warning("Unknown speak type: {}", m_mode);
        break;
    }
    for (size_t i = 0; i < m_messages.size(); ++i) {
        text += m_messages[i].first;
        if (i + 1 < m_messages.size())
            text += "\n";
    }
    layout(text);
    // Wrapping needs the font, so without one the unwrapped text from the line above stays.
    if (const auto& font = m_text.getFont())
        layout(font->wrapText(m_text.getText(), WrapWidth));
}

void StaticText::scheduleUpdate()
{
    if (m_messages.empty())
        return;
    // Messages leave in queue order. A short one behind a longer one may already be overdue when
    // it reaches the front; its delay is then 0, not negative.
    const int64_t delay = std::max<int64_t>(0, m_messages.front().second - g_clock.millis());
    // The text keeps its event; the event only looks the text up, so a text nobody
    // holds any more goes away with its pending expiry instead of living in a cycle.
    std::weak_ptr<StaticText> weak = std::static_pointer_cast<StaticText>(shared_from_this());
    m_updateEvent = g_dispatcher.scheduleEvent(
        [weak] {
            if (const auto self = weak.lock())
                self->update();
        },
        static_cast<int32_t>(delay));
}

void StaticText::update()
{
    // The event has fired; keeping its handle would make addMessage believe an expiry is still
    // pending.
    m_updateEvent.reset();
    if (!m_messages.empty())
        m_messages.pop_front();
    if (m_messages.empty()) {
        auto self = std::static_pointer_cast<StaticText>(shared_from_this());
        // The strong capture keeps the bubble alive until the map task has run.
        g_mapDispatcher.addEvent([self] { g_map.removeStaticText(self); });
        return;
    }
    compose();
    scheduleUpdate();
}

Rect StaticText::computeTextRect(const Point& p, const Rect& parent) const
{
    const Size& size = m_text.getTextSize();
    const float s = g_app.getStaticTextScale();
    const int w = size.width();
    const int h = size.height();
    // At scale 1, point (100, 50) and an 80 x 28 text give left 80, bottom 54 and top 27. The two
    // offsets shrink as the scale grows.
    const int left = p.x - w / 2 + static_cast<int>(20 / s);
    const int bottom = p.y + static_cast<int>(5 / s) - 1;
    Rect rect(left, bottom - h + 1, w, h);
    const bool parentNull = parent.width() == 0 && parent.height() == 0;
    if (s == 1.0f && !(w == 0 && h == 0) && !parentNull) {
        if (rect.right() > parent.right())
            rect.moveRight(parent.right());
        if (rect.bottom() > parent.bottom())
            rect.moveBottom(parent.bottom());
        // Left and top are corrected after right and bottom, so a text larger than the parent
        // keeps its beginning visible.
        if (rect.left() < parent.left())
            rect.moveLeft(parent.left());
        if (rect.top() < parent.top())
            rect.moveTop(parent.top());
    }
    return rect;
}

void StaticText::drawText(const Point& dest, const Rect& parent)
{
    m_text.draw(computeTextRect(dest, parent), m_color);
}
