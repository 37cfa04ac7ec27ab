#pragma once
// Progress shown as a clock wipe: a sector swept clockwise from the top centre in
// the widget's background colour, with an optional remaining-time text. After
// start it updates itself every 100 ms on g_dispatcher until its duration has
// passed. Logic thread.
#include <cstdint>
#include <memory>

#include "core/scheduledevent.h"
#include "ui/uiwidget.h"

class UIProgressRect : public UIWidget
{
public:
    static constexpr int UpdateInterval = 100;

    UIProgressRect();
    ~UIProgressRect() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode) override;

    // Clamped to 0..100 (not a number: 0); a change repaints.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setDuration(uint32_t millis) { m_duration = static_cast<int>(millis); }
    uint32_t getDuration() const { return static_cast<uint32_t>(m_duration); }
    void start();
    void stop();
    uint32_t getTimeElapsed() const;
    void showTime(bool show);
    void showProgress(bool show);
    void setPercentReverse(bool reverse);
    bool isPercentReverse() const { return m_percentReverse; }
    bool isRunning() const { return m_running; }
    bool hasPendingUpdate() const { return m_updateEvent != nullptr; }

    // "15s", "9.5s", "0.50s"; empty for 0.
    static std::string timeText(int millis);

private:
    void updateProgress();
    void scheduleNextUpdate();
    void updateTimeText(int millis);
    void drawSector();

    float m_percent = 0.0f;
    ScheduledEventPtr m_updateEvent;
    int m_duration = 0;
    uint32_t m_elapsed = 0;
    int64_t m_startTime = 0;
    bool m_showTime = true;
    bool m_showProgress = true;
    bool m_running = false;
    bool m_percentReverse = false;
};

using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
