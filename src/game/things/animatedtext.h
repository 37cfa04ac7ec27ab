#pragma once
// A short text floating over a map square (damage, healing, experience): it rises
// and fades over its lifetime and then takes itself off the map. The map keeps the
// texts shown and stacks and merges them; the text pass draws them. Changed and
// drawn in map-dispatcher tasks and the text pass (one thread at a time).
#include <memory>
#include <string>

#include "core/color.h"
#include "core/point.h"
#include "core/scheduledevent.h"
#include "core/rect.h"
#include "game/things/animationtimer.h"
#include "game/things/position.h"
#include "graphics/preparedtext.h"
#include "script/luaobject.h"

class AnimatedText;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;

class AnimatedText : public LuaObject
{
public:
    AnimatedText();
    // The colour is a colour-cube index.
    AnimatedText(const std::string& text, int colorIndex);

    // The map starts showing it: the clock restarts and its removal from the map's
    // list is scheduled after its lifetime (half of it while the client optimises
    // a slow frame rate). Must be held by a shared pointer.
    void onAppear();
    // Takes in a young number of the same colour and font: this one becomes the
    // sum. False for anything else.
    bool mergeWith(const AnimatedTextPtr& other);
    // Draws the text for this frame when it lies wholly inside the visible rectangle.
    void drawText(const Point& dest, const Rect& visibleRect);

    std::string getText() const { return m_cachedText.getText(); }
    void setText(const std::string& text) { m_cachedText.setText(text); }
    const Color& getColor() const { return m_color; }
    void setColor(int colorIndex) { m_color = Color::fromCubeIndex(static_cast<unsigned>(colorIndex)); }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    const AnimationTimer& getTimer() const { return m_animationTimer; }
    const PreparedText& getCachedText() const { return m_cachedText; }
    // The animated-text font of the game configuration unless set here.
    void setFont(const std::shared_ptr<BitmapFont>& font) { m_cachedText.setFont(font); }

    // The configured lifetime and the one used now.
    static int getDuration();
    static int getLifetime();

    // The map's hand-over of this text to the text pass (an event on the map
    // dispatcher). Thirty texts a second come and go: the hand-over and the
    // removal are events inside the text, queued through pointers that share its
    // ownership (so a pending one holds it), and showing a text allocates nothing
    // beyond the text. Empty once it was used: a text shown again posts new events.
    EventPtr takeHandOverEvent();

    // Made what a new text of this value and colour would be, keeping the room of
    // its laid-out glyphs and quad buffers: for a text that ran its course and that
    // nothing holds any more (its events are queued nowhere), so the map can show it
    // again instead of making another (Map::makeAnimatedText).
    void reuse(const std::string& text, int colorIndex);

private:
    Event m_handOver{"Event", nullptr};
    ScheduledEvent m_removal{"ScheduledEvent", nullptr, 0, 1};
    bool m_handOverUsed = false;
    bool m_removalUsed = false;
    Color m_color = Color::white;
    AnimationTimer m_animationTimer;
    PreparedText m_cachedText;
    Point m_offset;
    Position m_position;
};
