/*
 * Runs the life of a floating map text: showing it restarts its clock and schedules its removal,
 * and each draw derives position and fade from the time elapsed on that clock. Young numbers can
 * be merged into one sum meanwhile. Two events embedded in the object serve the hand-over and the
 * removal, each guarded by a flag that allows one use until the text is reused.
 */
#include "game/things/animatedtext.h"

#include <algorithm>
#include <cstdint>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/stdext/cast.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "graphics/alignmentflag.h"

namespace {
constexpr size_t TextMotionFeature = 34;
} // namespace

AnimatedText::AnimatedText()
{
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setAlign(Fw::AlignLeft);
    m_cachedText.update();
}

AnimatedText::AnimatedText(const std::string& text, int colorIndex) : AnimatedText()
{
    setColor(colorIndex);
    m_cachedText.setText(text);
}

int AnimatedText::getDuration()
{
    // Never 0: times are divided by it.
    return std::max<int>(1, g_gameConfig.getAnimatedTextDuration());
}

int AnimatedText::getLifetime()
{
    // A configured 1000 ms becomes 500 while optimising. Only the removal uses this value; merging
    // and drawing keep to the full duration.
    const int duration = getDuration();
    return g_app.mustOptimize() ? duration / 2 : duration;
}

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    std::shared_ptr<AnimatedText> self;
    // shared_from_this throws when no shared pointer owns the text. It is then logged and never
    // scheduled for removal.
    try {
        self = std::static_pointer_cast<AnimatedText>(shared_from_this());
    } catch (const std::bad_weak_ptr&) {
        g_logger.error("AnimatedText::onAppear - the text '{}' is not held by a shared pointer", getText());
        return;
    }
    // The embedded removal event may still be queued from an earlier showing, so a repeated one
    // gets a separately allocated event.
    if (m_removalUsed) {
        g_mapDispatcher.scheduleEvent([self] { g_map.removeAnimatedText(self); }, getLifetime());
        return;
    }
    m_removalUsed = true;
    // The queued pointer holds the text; the callable needs only its address.
    g_mapDispatcher.rescheduleEvent(
        ScheduledEventPtr(self, &m_removal),
        [text = this] { g_map.removeAnimatedText(std::static_pointer_cast<AnimatedText>(text->shared_from_this())); },
        getLifetime(), nullptr);
}

EventPtr AnimatedText::takeHandOverEvent()
{
    if (m_handOverUsed)
        return nullptr;
    // The flag is set only after this lock succeeds, so a failed call does not use up the event.
    const auto self = weak_from_this().lock();
    if (!self)
        return nullptr;
    m_handOverUsed = true;
    return EventPtr(self, &m_handOver);
}

void AnimatedText::reuse(const std::string& text, int colorIndex)
{
    setColor(colorIndex);
    // An earlier use may have set another font.
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setText(text);
    m_animationTimer.restart();
    m_offset = Point();
    m_position = Position();
    m_handOverUsed = false;
    m_removalUsed = false;
}

bool AnimatedText::mergeWith(const AnimatedTextPtr& other)
{
    if (!other || other->getColor().rgba() != m_color.rgba() ||
        other->getCachedText().getFont() != m_cachedText.getFont())
        return false;
    // With a duration of 1000 ms, a text older than 400 ms refuses to merge. Merging does not
    // restart the clock.
    if (m_animationTimer.ticksElapsed() > getDuration() * 0.4)
        return false;
    int32_t mine = 0;
    int32_t theirs = 0;
    if (!stdext::try_cast(getText(), mine) || !stdext::try_cast(other->getText(), theirs))
        return false;
    // Summed wide: two large numbers from the server never wrap.
    const std::string sum = fmt::format("{}", int64_t{mine} + int64_t{theirs});
    // "12" and "30" become "42"; adding 0 leaves the text as it is and skips a new layout.
    if (sum != getText())
        m_cachedText.setText(sum);
    return true;
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const double duration = getDuration();
    const float t = static_cast<float>(m_animationTimer.ticksElapsed());
    const float s = g_app.getAnimatedTextScale();
    const Size size = m_cachedText.getTextSize();
    const int w = size.width();
    const int h = size.height();

    float x = 24 / s - w * 0.5f + dest.x;
    if (g_game.getFeature(TextMotionFeature))
        x = static_cast<float>(static_cast<int>(x) -
                               (8 * s * t * t / (duration * duration) + 4 * s * t / duration));
    int X = m_offset.x + static_cast<int>(x);
    // At scale 1 the text starts 8 below the destination and ends 40 above it.
    const float y = static_cast<float>(8 / s - 48 * s * t / duration + dest.y);
    int Y = m_offset.y + static_cast<int>(y);

    // Tested before the division by the scale, as the visible rectangle is in unscaled
    // coordinates.
    if (!(visibleRect.left() <= X && X + w - 1 <= visibleRect.right() && visibleRect.top() <= Y &&
          Y + h - 1 <= visibleRect.bottom()))
        return;
    if (s != 1.0f) {
        X = static_cast<int>(X / s);
        Y = static_cast<int>(Y / s);
    }

    Color color = m_color;
    // The fade fills the last sixth: of 1200 ms it starts at 1000, and at 1100 alpha is 0.5.
    const double fadeFrom = duration * 0.8333333333333334;
    if (t > fadeFrom)
        color.setAlpha(static_cast<float>(1.0 - (t - fadeFrom) / (duration - fadeFrom)));
    m_cachedText.draw(Rect(X, Y, w, h), color);
}
