#include "core/scheduledevent.h"

#include "core/clock.h"

ScheduledEvent::ScheduledEvent(std::string name, std::function<void()> callback, int32_t delay, int32_t maxCycles)
    : Event(std::move(name), std::move(callback)),
      m_ticks(g_clock.millis() + delay),
      m_delay(delay),
      m_maxCycles(maxCycles)
{
}

void ScheduledEvent::execute()
{
    if (!m_canceled && m_callback && !cyclesUsedUp()) {
        // The callable stays set for the next cycle, but runs from a local so that
        // canceling itself does not destroy it mid-call. Whatever happens in the
        // call (an exception included), the cycle is counted and the callable is put
        // back unless the event was canceled meanwhile.
        struct Restore
        {
            ScheduledEvent& event;
            std::function<void()> callback;
            ~Restore()
            {
                if (!event.m_canceled && !event.m_callback)
                    event.m_callback = std::move(callback);
                ++event.m_cyclesExecuted;
            }
        } restore{*this, std::move(m_callback)};
        m_callback = nullptr;
        restore.callback();
        m_executed = true;
        return;
    }
    m_callback = nullptr;
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    if (!m_callback)
        return false;
    if (m_canceled || cyclesUsedUp()) {
        m_callback = nullptr;
        return false;
    }
    m_ticks += m_delay;
    return true;
}

void ScheduledEvent::restartCycleFromNow() { m_ticks = g_clock.millis(); }

int32_t ScheduledEvent::remainingTicks() const { return static_cast<int32_t>(m_ticks - g_clock.millis()); }
