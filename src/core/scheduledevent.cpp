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
        // A callback that posts its event again leaves it as the new posting made it.
        struct Restore
        {
            ScheduledEvent& event;
            std::function<void()> callback;
            LuaObjectPtr hold;
            uint32_t generation;
            ~Restore()
            {
                if (event.m_generation != generation)
                    return;
                if (!event.m_canceled && !event.m_callback)
                    event.m_callback = std::move(callback);
                ++event.m_cyclesExecuted;
            }
        } restore{*this, std::move(m_callback), m_hold, m_generation};
        m_callback = nullptr;
        restore.callback();
        if (m_generation == restore.generation)
            m_executed = true;
        return;
    }
    release();
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    if (!m_callback)
        return false;
    if (m_canceled || cyclesUsedUp()) {
        release();
        return false;
    }
    m_ticks += m_delay;
    return true;
}

void ScheduledEvent::rearm(std::function<void()> callback, LuaObjectPtr hold, int32_t delay)
{
    Event::rearm(std::move(callback), std::move(hold));
    m_ticks = g_clock.millis() + delay;
    m_delay = delay;
    m_cyclesExecuted = 0;
}

void ScheduledEvent::restartCycleFromNow() { m_ticks = g_clock.millis(); }

int32_t ScheduledEvent::remainingTicks() const { return static_cast<int32_t>(m_ticks - g_clock.millis()); }
