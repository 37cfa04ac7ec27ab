#pragma once
// A speech bubble over a map square: one speaker, one speak mode and a queue of the
// speaker's latest messages, each shown for a time that grows with its length.
// When the last message expires the bubble leaves the map's list through the map
// dispatcher. Changed on the logic thread and, for new messages, in map-dispatcher
// tasks that run before the texts are drawn.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/scheduledevent.h"
#include "game/things/position.h"
#include "graphics/preparedtext.h"
#include "script/luaobject.h"

class BitmapFont;
class StaticText;
using StaticTextPtr = std::shared_ptr<StaticText>;

class StaticText : public LuaObject
{
public:
    static constexpr size_t MaxMessages = 11;
    static constexpr int WrapWidth = 275;

    StaticText();

    // Queues a message; false (nothing changed) for another speaker or mode.
    bool addMessage(const std::string& name, uint8_t mode, const std::string& text);
    void setText(const std::string& text);
    void setFont(const std::string& fontName);
    // The same with the font itself.
    void setBitmapFont(const std::shared_ptr<BitmapFont>& font);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    std::string getText() const { return m_text.getText(); }
    const PreparedText& getPreparedText() const { return m_text; }

    const std::string& getName() const { return m_name; }
    uint8_t getMessageMode() const { return m_mode; }
    const std::deque<std::pair<std::string, int64_t>>& getMessages() const { return m_messages; }
    bool hasMessages() const { return !m_messages.empty(); }
    // The newest message, or empty.
    std::string getNewestMessage() const { return m_messages.empty() ? std::string() : m_messages.back().first; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

    // The rectangle the text is drawn into for a map point, moved into the parent
    // rectangle at scale 1.
    Rect computeTextRect(const Point& dest, const Rect& parent) const;
    void drawText(const Point& dest, const Rect& parent);

    // The expiry of the oldest message (run by its scheduled event).
    void update();

private:
    void compose();
    void scheduleUpdate();
    void layout(const std::string& text);

    std::deque<std::pair<std::string, int64_t>> m_messages;
    std::string m_name;
    uint8_t m_mode = 0;
    Color m_color = Color::white;
    PreparedText m_text;
    ScheduledEventPtr m_updateEvent;
    Position m_position;
};
