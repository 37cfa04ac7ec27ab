/*
 * Turns elapsed time into a percentage and paints it as a wedge around the centre. start() sets
 * the clock values and runs the first update directly; after that updateProgress() and
 * scheduleNextUpdate() keep each other going through one dispatcher event at a time, until the
 * duration has passed or stop() cancels it. Updates call the script field onProgressUpdate, and
 * reaching the end calls onProgressFinish. Handlers may call back into the widget, so m_running is
 * checked again after the update call and settled before the finish call.
 */
#include "game/widgets/uiprogressrect.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/qxmlnode.h"
#include "graphics/drawpoolmanager.h"
#include "script/luacallouts.h"

UIProgressRect::UIProgressRect()
{
    // A destroyed widget may still be held (by scripts, say): the destroy, not the
    // destructor, is what ends its progress.
    addOnDestroyCallback("progress-rect-stop", [this] { stop(); });
}

UIProgressRect::~UIProgressRect()
{
    // Covers a widget that goes without a destroy. After a destroy this second call finds no event
    // and m_running false, and does nothing.
    stop();
}

void UIProgressRect::setPercent(float percent)
{
    // std::clamp lets not-a-number through, and that never equals m_percent, so without this
    // replacement such a call would store it and repaint every time.
    percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    if (percent == m_percent)
        return;
    m_percent = percent;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::start()
{
    // Ends a run in progress, so that its pending event cannot fire beside those of the new run.
    stop();
    // A negative duration, which a style can set, passes this test; updateProgress() counts it as
    // 0 and finishes in its first call.
    if (m_duration != 0) {
        m_running = true;
        m_startTime = g_clock.millis();
        m_elapsed = 0;
        setPercent(0.0f);
        if (m_showTime)
            setText("");
        // Called directly, not scheduled, so scripts get their first onProgressUpdate before
        // start() returns.
        updateProgress();
        return;
    }
    // With a duration of 0 there is nothing to wait for: full progress and the finish are reported
    // within this call, and m_running stays false.
    setPercent(100.0f);
    if (m_showTime)
        setText("");
    callLuaField("onProgressUpdate", m_percent, 0, 0);
    callLuaField("onProgressFinish");
}

void UIProgressRect::stop()
{
    if (m_updateEvent) {
        m_updateEvent->cancel();
        m_updateEvent.reset();
    }
    if (m_running) {
        m_running = false;
        // The duration may have been lowered during the run, so the kept time is cut to it: 800 ms
        // elapsed with a duration that is now 500 is kept as 500.
        m_elapsed = std::min<uint32_t>(m_elapsed, static_cast<uint32_t>(std::max(m_duration, 0)));
    }
}

uint32_t UIProgressRect::getTimeElapsed() const
{
    const int64_t duration = std::max(m_duration, 0);
    // During a run the time comes from the clock and is finer than the 100 ms updates; after
    // stop() it is the value of the last update.
    if (m_running)
        return static_cast<uint32_t>(std::min(duration, std::max<int64_t>(0, g_clock.millis() - m_startTime)));
    return static_cast<uint32_t>(std::min<int64_t>(duration, m_elapsed));
}

void UIProgressRect::updateProgress()
{
    if (!m_running || isDestroyed())
        return;
    const int64_t duration = std::max(m_duration, 0);
    m_elapsed = static_cast<uint32_t>(std::min(duration, std::max<int64_t>(0, g_clock.millis() - m_startTime)));
    // 500 ms of 2000 give 25 percent, with 1500 ms remaining. A duration of 0 counts as full,
    // which avoids a division by zero.
    setPercent(duration == 0 ? 100.0f : static_cast<float>(m_elapsed) * 100.0f / static_cast<float>(duration));
    const int remaining = static_cast<int>(std::max<int64_t>(0, duration - m_elapsed));
    if (m_showTime)
        updateTimeText(remaining);
    callLuaField("onProgressUpdate", m_percent, remaining, m_elapsed);
    if (!m_running)
        return; // a handler stopped or restarted it
    if (m_elapsed < duration) {
        scheduleNextUpdate();
    } else {
        // Stopped before the finish call, so a handler sees isRunning() false and can call start()
        // again without this stop() ending the new run.
        stop();
        callLuaField("onProgressFinish");
    }
}

void UIProgressRect::scheduleNextUpdate()
{
    // Held weakly: the widget keeps this event, and a strong capture would make a
    // cycle that outlives everything else when the event never runs.
    const std::weak_ptr<UIProgressRect> weak = std::static_pointer_cast<UIProgressRect>(shared_from_this());
    m_updateEvent = g_dispatcher.scheduleEvent(
        [weak] {
            if (const auto self = weak.lock()) {
                // This event is already executing, so it is let go first: a stop() reached from
                // the update then finds nothing to cancel.
                self->m_updateEvent.reset();
                self->updateProgress();
            }
        },
        UpdateInterval);
}

std::string UIProgressRect::timeText(int millis)
{
    if (millis == 0)
        return {};
    const float s = static_cast<float>(millis) * 0.001f;
    // The range is chosen before rounding, so 9960 ms still gets one decimal and reads "10.0s",
    // while 10400 ms reads "10s".
    if (s >= 10.0f)
        return fmt::format("{:.0f}s", s);
    if (s >= 1.0f)
        return fmt::format("{:.1f}s", s);
    return fmt::format("{:.2f}s", s);
}

void UIProgressRect::updateTimeText(int millis)
{
    if (m_showTime)
        setText(timeText(millis));
}

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime)
        return;
    m_showTime = show;
    // Switched on in mid-run, the text appears now instead of at the next update, counted from the
    // last update's m_elapsed.
    if (show && m_running)
        updateTimeText(static_cast<int>(std::max<int64_t>(0, int64_t(m_duration) - m_elapsed)));
    else if (!show)
        setText("");
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress)
        return;
    m_showProgress = show;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::setPercentReverse(bool reverse)
{
    if (reverse == m_percentReverse)
        return;
    m_percentReverse = reverse;
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // Drawn first, so that image, border, icon and text lie over the sector.
    if (m_showProgress)
        drawSector();
    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIProgressRect::drawSector()
{
    const Rect pr = getPaddingRect();
    const int x1 = pr.left(), y1 = pr.top(), x2 = pr.right(), y2 = pr.bottom();
    const Point c((x1 + x2) / 2, (y1 + y2) / 2);
    // With an odd width the right half takes the extra pixel: 99 splits into 49 on the left and 50
    // on the right.
    const int w = x2 - x1, h = y2 - y1, hw = w / 2;
    const double p = m_percent;
    const Color& color = m_backgroundColor;
    const auto tri = [&](const Point& a, const Point& b) { g_drawPools.addFilledTriangle(c, a, b, color); };

    if (m_percentReverse) {
        // The swept part 0 -> p.
        if (p >= 12.5)
            tri({x2 + 1, y1}, {c.x, y1});
        else if (p > 0)
            tri({c.x + static_cast<int>(static_cast<float>(w - hw) * m_percent * 0.08f), y1}, {c.x, y1});
        // At 25 percent and h = 100 the sweep ends on the right edge, 100 * 12.5 * 0.04 = 50
        // pixels below the top.
        if (p >= 37.5)
            tri({x2 + 1, y2 + 1}, {x2 + 1, y1});
        else if (p > 12.5)
            tri({x2 + 1, y1 + static_cast<int>(h * (p - 12.5) * 0.04)}, {x2 + 1, y1});
        if (p >= 62.5)
            tri({x1, y2 + 1}, {x2 + 1, y2 + 1});
        else if (p > 37.5)
            tri({x2 - static_cast<int>(w * (p - 37.5) * 0.04) + 1, y2 + 1}, {x2 + 1, y2 + 1});
        if (p >= 87.5)
            tri({x1, y1}, {x1, y2 + 1});
        else if (p > 62.5)
            tri({x1, y2 + 1 - static_cast<int>(h * (p - 62.5) * 0.04)}, {x1, y2 + 1});
        if (p >= 100)
            tri({c.x, y1}, {x1, y1});
        else if (p > 87.5)
            tri({x1 + static_cast<int>(hw * (p - 87.5) * 0.08), y1}, {x1, y1});
        return;
    }

    // The remaining part p -> 100, shrinking in whole-percent steps.
    const auto whole = [&](double start) { return std::max(0, static_cast<int>(std::floor(p - start))); };
    // whole() is 0 until an edge's share begins, so edges not yet reached are drawn in full. At p
    // = 25.9 and h = 100 this triangle is gone, and the next starts floor(13.4) = 13 steps down
    // the right edge, 13 * 100 * 0.04 = 52 pixels.
    if (p < 12.5)
        tri({x2 + 1, y1}, {c.x + static_cast<int>((w - hw) * whole(0) * 0.08), y1});
    if (p < 37.5)
        tri({x2 + 1, y2 + 1}, {x2 + 1, y1 + static_cast<int>(whole(12.5) * h * 0.04)});
    if (p < 62.5)
        tri({x1, y2 + 1}, {x2 + 1 - static_cast<int>(whole(37.5) * w * 0.04), y2 + 1});
    if (p < 87.5)
        tri({x1, y1}, {x1, y2 + 1 - static_cast<int>(whole(62.5) * h * 0.04)});
    // At 100 this test fails like those before it, and no sector is drawn.
    if (p < 100)
        tri({c.x, y1}, {x1 + static_cast<int>(whole(87.5) * hw * 0.08), y1});
}

void UIProgressRect::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // The duration is only stored here; a run still needs start().
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "percent")
            setPercent(node->value<float>());
        else if (tag == "duration")
            m_duration = node->value<int>();
        else if (tag == "show-time")
            showTime(node->value<bool>());
        else if (tag == "show-progress")
            showProgress(node->value<bool>());
        else if (tag == "percent-reverse")
            setPercentReverse(node->value<bool>());
    }
}
