#pragma once
// The work queue of one consuming thread. Any thread may add work; only the
// consuming thread runs it, by calling poll once per pass of its loop.
//   g_dispatcher     - the logic thread (scripts, game, input, results of tasks)
//   g_mainDispatcher - the main thread (window, textures, shaders, frame buffers)
//   g_mapDispatcher  - changes to the texts over the map
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event.h"
#include "core/eventliteral.h"
#include "core/scheduledevent.h"
#include "core/spinlock.h"

class EventDispatcher
{
public:
    using Callback = std::function<void()>;
    // Deferred work that is one call on one object: posting it allocates nothing.
    using ObjectCallback = void (*)(LuaObject& object);

    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void init();
    void shutdown();
    void poll();

    EventPtr addEvent(Callback callback) { return addEventEx("Event", std::move(callback)); }
    EventPtr addEventEx(const std::string& name, Callback callback);
    ScheduledEventPtr scheduleEvent(Callback callback, int32_t delay) { return scheduleEventEx("ScheduledEvent", std::move(callback), delay); }
    ScheduledEventPtr scheduleEventEx(const std::string& name, Callback callback, int32_t delay);
    ScheduledEventPtr cycleEvent(Callback callback, int32_t delay) { return cycleEventEx("CycleEvent", std::move(callback), delay); }
    ScheduledEventPtr cycleEventEx(const std::string& name, Callback callback, int32_t delay);
    void deferEvent(Callback callback) { deferEventEx(EventLiteral("DeferEvent"), std::move(callback)); }
    void deferEventEx(EventLiteral name, Callback callback);
    // The same with a name made at run time (scripts name their own events).
    void deferEventNamed(std::string name, Callback callback);
    // Calls function(*object) among the deferred work, in its order; the entry keeps
    // the object alive until the call has returned. Without both nothing is queued.
    void deferObjectEvent(EventLiteral name, ObjectCallback function, LuaObjectPtr object);

    // Post again an event made before (a new one too), reusing it: it runs as a
    // new event or timer would (scheduled: delay ms from now, with its maxCycles),
    // with this callback, and keeps hold alive until it has run for the last time
    // or is canceled. A posting of it still queued is void from then on. With a
    // callback that reaches its object by plain pointer and the object as hold,
    // nothing is allocated. Called on the polling thread only; nothing is queued
    // on a stopped dispatcher.
    void repostEvent(const EventPtr& event, Callback callback, LuaObjectPtr hold);
    void rescheduleEvent(const ScheduledEventPtr& event, Callback callback, int32_t delay, LuaObjectPtr hold);

    bool isStopped() const;

    // What waits to run: events and deferred work not run yet, and timers (cancelled
    // ones too, until their time comes). Called on the polling thread only.
    size_t getEventCount();
    size_t getScheduledEventCount();
    // ---- Waiting (the consuming thread, between its passes) ----
    // Work waits for the next pass: an event or deferred event, or a scheduled event
    // not yet merged into the timers.
    bool hasPendingWork() const;
    // Clock milliseconds at which the earliest timer is due; none without timers.
    std::optional<int64_t> nextDueMillis() const;
    // Called by an adder that finds the consumer waiting (see beginWait), on the
    // adder's thread; it must wake the consumer. Set before the consumer runs.
    void setWakeHandler(std::function<void()> handler) { m_wakeHandler = std::move(handler); }
    // The consumer is about to wait: false (and no wait announced) when work is
    // already there. Otherwise the next adder calls the wake handler once.
    bool beginWait();
    void endWait() { m_waiting.store(false, std::memory_order_seq_cst); }
    // Events and timers this dispatcher has run (polling thread only).
    uint64_t getRunCount() const { return m_runCount; }

private:
    // A deferred entry: either a callback or a function of one object, named by a
    // literal or by a string of its own.
    struct DeferredEvent
    {
        std::string_view name() const { return literal ? std::string_view(literal) : std::string_view(ownName); }

        const char* literal = nullptr;
        std::string ownName;
        Callback callback;
        ObjectCallback function = nullptr;
        LuaObjectPtr object;
    };

    // One per pool thread; adders touch only their own slot, under its lock. The lock
    // sits on a cache line of its own, apart from the vectors. Beside it, two flags
    // set under the lock tell the poller which slots have work, so a pass does not
    // take the locks of idle slots.
    // A queued event with the posting it belongs to; one of an earlier posting is
    // skipped (see repostEvent).
    template<typename T>
    struct Posted
    {
        std::shared_ptr<T> event;
        uint32_t generation = 0;
        bool isCurrent() const { return event->getGeneration() == generation; }
    };
    using PostedEvent = Posted<Event>;
    using PostedTimer = Posted<ScheduledEvent>;

    struct alignas(64) DispatcherSlot
    {
        DispatcherSlot();
        std::vector<PostedEvent> events;
        std::vector<DeferredEvent> deferred;
        std::vector<PostedTimer> scheduled;
        alignas(64) SpinLock lock;
        std::atomic<bool> hasEvents{false};   // events or scheduled not empty
        std::atomic<bool> hasDeferred{false}; // deferred not empty
    };

    DispatcherSlot* callerSlot() const;
    size_t slotIndex(uint16_t threadId, size_t count) const;
    ScheduledEventPtr addScheduled(const std::string& name, Callback callback, int32_t delay, int32_t maxCycles);
    // An event for addEventEx: one that ran with nothing else holding it when there
    // is one (any thread), else a new one.
    EventPtr makeEvent(const std::string& name, Callback callback);
    // After a run (polling thread): keeps an event of makeEvent that nothing else
    // holds for the next one.
    void keepEvent(EventPtr&& event);
    // Queues the posting in the caller's slot; false on a stopped dispatcher.
    bool pushEvent(const EventPtr& event);
    bool pushTimer(const ScheduledEventPtr& event);
    void merge();
    void runEvents();
    void runTimedEvents();
    void runDeferredEvents();
    void pushDeferred(DeferredEvent&& event);
    void runOne(Event& event);
    // After an add is published: wakes a waiting consumer.
    void notifyAdded();
    static void runDeferred(DeferredEvent& event);

    std::atomic<bool> m_stopped{false};
    std::vector<std::unique_ptr<DispatcherSlot>> m_slots;
    std::atomic<size_t> m_slotCount{0}; // published once the slots exist
    uint64_t m_slotMultiplier = 0;       // for the slot choice, set before the count

    // Touched only by the polling thread.
    std::vector<PostedEvent> m_runList;
    std::vector<DeferredEvent> m_deferredList;
    // Ordered by due time, then by arrival (a multimap inserts after equal keys).
    // The key is the due time at entry, so moving an event's ticks never reorders
    // the container under it.
    std::multimap<int64_t, PostedTimer> m_timedEvents;
    std::vector<PostedTimer> m_scheduledScratch;
    // Nodes of timed events that have left the set, kept to enter the next ones
    // without allocating (a cycle re-enters the set after every run).
    using TimedNode = std::multimap<int64_t, PostedTimer>::node_type;
    std::vector<TimedNode> m_freeTimedNodes;
    uint64_t m_runCount = 0;

    // Events made by addEventEx that ran and that nothing else holds, up to
    // FreeEventsKept: a callback small enough for the function's own room (a plain
    // pointer and a value) is then posted from any thread without allocating.
    static constexpr size_t FreeEventsKept = 64;
    SpinLock m_freeEventsLock;
    std::vector<EventPtr> m_freeEvents;

    std::function<void()> m_wakeHandler;
    std::atomic<bool> m_waiting{false};
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_mainDispatcher;
extern EventDispatcher g_mapDispatcher;
