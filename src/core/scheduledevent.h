#pragma once
// The timed form of an event: due at a time in the clock's milliseconds, run once
// (maxCycles 1), a given number of times, or until canceled (maxCycles 0).
// Run, and its due time moved, only by the thread that polls its dispatcher.
#include "core/event.h"

#include <cstdint>

class ScheduledEvent : public Event
{
public:
    ScheduledEvent(std::string name, std::function<void()> callback, int32_t delay, int32_t maxCycles);

    void execute() override;
    bool nextCycle();
    // Called by a running cycle: its next run comes delay ms after now instead of
    // after its previous due time (the dispatcher adds the delay when the run ends),
    // as a timer posted afresh from the run would.
    void restartCycleFromNow();

    int32_t ticks() const { return static_cast<int32_t>(m_ticks); }
    int64_t fullTicks() const { return m_ticks; }
    int32_t remainingTicks() const;
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

private:
    friend class EventDispatcher;

    // Ready to run again as if new, delay ms from now, with its cycles counted afresh.
    void rearm(std::function<void()> callback, LuaObjectPtr hold, int32_t delay);

    // Whether the cycles allowed are used up (never for maxCycles 0).
    bool cyclesUsedUp() const { return m_maxCycles != 0 && m_cyclesExecuted >= m_maxCycles; }

    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted = 0;
};

using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
