#include "core/eventdispatcher.h"

#include <chrono>
#include <iterator>
#include <mutex>

#include "core/clock.h"
#include "core/logger.h"
#include "core/statsscope.h"
#include "core/stdext/threadid.h"
#include "core/threadpool.h"

EventDispatcher g_dispatcher;
EventDispatcher g_mapDispatcher;
EventDispatcher g_mainDispatcher;

namespace {
// Static construction runs on the main thread, so this is the main thread's id.
const uint16_t s_mainThreadId = stdext::get_thread_id();

constexpr size_t SlotReserve = 2000;

// Shutdown runs what events post, and what those post in turn; but an event that
// posts itself again on every run (a walk update waiting for a clock that nothing
// advances any more) would keep it going for ever. Past either bound the events
// still queued are dropped without running, as timers are.
constexpr int ShutdownPassLimit = 1000;
constexpr std::chrono::milliseconds ShutdownTimeLimit{1000};

// Deferred events run at the end of the pass, with those they defer in turn; but a
// deferred event that defers itself again on every run (directly or through a
// chain) would keep the pass from ever ending, and nothing else would run again.
// A pass runs at most this many rounds of deferred events (a round being what was
// deferred by the round before); what is left runs first in the next pass's
// deferred loop, after that pass's events and timers.
constexpr int DeferredRoundLimit = 1000;

// Moves every element of `from` to the end of `to` and leaves `from` empty. Each
// keeps its own buffer: swapping them would hand a slot the poller's smaller one, so
// the next add from that thread would allocate again.
template<typename T>
void appendInto(std::vector<T>& to, std::vector<T>& from)
{
    if (from.empty())
        return;
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}
} // namespace

EventDispatcher::DispatcherSlot::DispatcherSlot()
{
    events.reserve(SlotReserve);
    scheduled.reserve(SlotReserve);
}

EventDispatcher::EventDispatcher() = default;
EventDispatcher::~EventDispatcher()
{
    // An event that holds its own holder (a reposted one) would outlive everything
    // otherwise: what the queued events hold goes with the queues.
    const auto release = [](auto& posted) {
        if (posted.event && posted.isCurrent())
            posted.event->m_hold.reset();
    };
    for (auto& posted : m_runList)
        release(posted);
    for (auto& [ticks, posted] : m_timedEvents)
        release(posted);
    for (auto& slot : m_slots) {
        for (auto& posted : slot->events)
            release(posted);
        for (auto& posted : slot->scheduled)
            release(posted);
    }
}

void EventDispatcher::init()
{
    if (m_slotCount.load(std::memory_order_acquire) != 0)
        return;
    const int threads = g_threadPool ? g_threadPool->getThreadCount() : 1;
    const size_t count = threads > 0 ? static_cast<size_t>(threads) : 1;
    m_slots.reserve(count);
    for (size_t i = 0; i < count; ++i)
        m_slots.push_back(std::make_unique<DispatcherSlot>());
    m_slotMultiplier = UINT64_MAX / count + 1;
    m_freeTimedNodes.reserve(SlotReserve);
    m_runList.reserve(SlotReserve);
    m_scheduledScratch.reserve(SlotReserve);
    m_freeEvents.reserve(FreeEventsKept);
    m_slotCount.store(count, std::memory_order_release);
}

bool EventDispatcher::isStopped() const { return m_stopped.load(std::memory_order_acquire); }

size_t EventDispatcher::getEventCount()
{
    size_t count = m_runList.size() + m_deferredList.size();
    const size_t slots = m_slotCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < slots; ++i) {
        DispatcherSlot& slot = *m_slots[i];
        std::lock_guard lock(slot.lock);
        count += slot.events.size() + slot.deferred.size();
    }
    return count;
}

size_t EventDispatcher::getScheduledEventCount()
{
    size_t count = m_timedEvents.size();
    const size_t slots = m_slotCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < slots; ++i) {
        DispatcherSlot& slot = *m_slots[i];
        std::lock_guard lock(slot.lock);
        count += slot.scheduled.size();
    }
    return count;
}

size_t EventDispatcher::slotIndex(uint16_t threadId, size_t count) const
{
    // id modulo count by multiplication (Lemire's fastmod): the slot is chosen on
    // every add, and a division costs more than the rest of the choice.
    const uint64_t low = m_slotMultiplier * threadId;
    const size_t index = static_cast<size_t>((static_cast<unsigned __int128>(low) * count) >> 64);
    return index;
}

EventDispatcher::DispatcherSlot* EventDispatcher::callerSlot() const
{
    // Before init there are no slots; nothing can be queued yet.
    const size_t count = m_slotCount.load(std::memory_order_acquire);
    if (count == 0)
        return nullptr;
    return m_slots[slotIndex(stdext::get_thread_id(), count)].get();
}

EventPtr EventDispatcher::addEventEx(const std::string& name, Callback callback)
{
    if (isStopped())
        return std::make_shared<Event>("Event", nullptr);

    if (this == &g_mainDispatcher && stdext::get_thread_id() == s_mainThreadId) {
        // Already on the main thread: run at once. An empty callback is not called.
        if (callback)
            callback();
        return std::make_shared<Event>("Event", nullptr);
    }

    DispatcherSlot* slot = callerSlot();
    if (!slot)
        return std::make_shared<Event>("Event", nullptr);

    EventPtr event = makeEvent(name, std::move(callback));
    if (!pushEvent(event))
        return std::make_shared<Event>("Event", nullptr);
    return event;
}

EventPtr EventDispatcher::makeEvent(const std::string& name, Callback callback)
{
    EventPtr event;
    {
        std::lock_guard lock(m_freeEventsLock);
        if (!m_freeEvents.empty()) {
            event = std::move(m_freeEvents.back());
            m_freeEvents.pop_back();
        }
    }
    if (!event) {
        event = std::make_shared<Event>(name, std::move(callback));
        event->m_reusable = true;
        return event;
    }
    // As new: its name (in the room it has), not canceled or run, this callback.
    event->m_name = name;
    event->rearm(std::move(callback), nullptr);
    return event;
}

void EventDispatcher::keepEvent(EventPtr&& event)
{
    // The last other holder let go on another thread: what it wrote is seen here.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Fields a script gave it stay with that object: it is not handed out again.
    if (event->hasFieldsTable())
        return;
    event->release();
    std::lock_guard lock(m_freeEventsLock);
    if (m_freeEvents.size() < FreeEventsKept)
        m_freeEvents.push_back(std::move(event));
}

namespace {

// Appends a posting to one of a slot's queues unless the dispatcher has stopped
// (checked again under the lock: shutdown empties the slots after stopping).
template<typename Slot, typename Queue, typename Stopped>
bool enqueuePosting(Slot* slot, Queue Slot::*queue, typename Queue::value_type posting, Stopped stopped)
{
    if (!slot)
        return false;
    std::lock_guard lock(slot->lock);
    if (stopped())
        return false;
    (slot->*queue).push_back(std::move(posting));
    slot->hasEvents.store(true, std::memory_order_seq_cst);
    return true;
}

} // namespace

bool EventDispatcher::pushEvent(const EventPtr& event)
{
    const auto stopped = [this] { return isStopped(); };
    if (!enqueuePosting(stopped() ? nullptr : callerSlot(), &DispatcherSlot::events, {event, event->getGeneration()},
                        stopped))
        return false;
    notifyAdded();
    return true;
}

bool EventDispatcher::pushTimer(const ScheduledEventPtr& event)
{
    const auto stopped = [this] { return isStopped(); };
    if (!enqueuePosting(stopped() ? nullptr : callerSlot(), &DispatcherSlot::scheduled,
                        {event, event->getGeneration()}, stopped))
        return false;
    notifyAdded();
    return true;
}

void EventDispatcher::repostEvent(const EventPtr& event, Callback callback, LuaObjectPtr hold)
{
    if (!event || isStopped())
        return;
    if (this == &g_mainDispatcher && stdext::get_thread_id() == s_mainThreadId) {
        // As addEvent on the main thread: run at once, nothing queued.
        if (callback)
            callback();
        return;
    }
    event->rearm(std::move(callback), std::move(hold));
    if (!pushEvent(event))
        event->release();
}

void EventDispatcher::rescheduleEvent(const ScheduledEventPtr& event, Callback callback, int32_t delay,
                                      LuaObjectPtr hold)
{
    if (!event || isStopped())
        return;
    event->rearm(std::move(callback), std::move(hold), delay);
    if (!pushTimer(event))
        event->release();
}

ScheduledEventPtr EventDispatcher::addScheduled(const std::string& name, Callback callback, int32_t delay,
                                                int32_t maxCycles)
{
    DispatcherSlot* slot = isStopped() ? nullptr : callerSlot();
    if (!slot)
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, maxCycles);

    auto event = std::make_shared<ScheduledEvent>(name, std::move(callback), delay, maxCycles);
    if (!pushTimer(event))
        return std::make_shared<ScheduledEvent>(name, nullptr, delay, maxCycles);
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(const std::string& name, Callback callback, int32_t delay)
{
    return addScheduled(name, std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEventEx(const std::string& name, Callback callback, int32_t delay)
{
    return addScheduled(name, std::move(callback), delay, 0);
}

void EventDispatcher::pushDeferred(DeferredEvent&& event)
{
    DispatcherSlot* slot = isStopped() ? nullptr : callerSlot();
    if (!slot)
        return;
    {
        std::lock_guard lock(slot->lock);
        if (isStopped())
            return;
        slot->deferred.push_back(std::move(event));
        slot->hasDeferred.store(true, std::memory_order_seq_cst);
    }
    notifyAdded();
}

void EventDispatcher::notifyAdded()
{
    // Only an adder that finds the consumer asleep pays for the wake, and only the
    // first of them: the flag is taken.
    if (m_waiting.load(std::memory_order_seq_cst) && m_waiting.exchange(false, std::memory_order_seq_cst) &&
        m_wakeHandler)
        m_wakeHandler();
}

bool EventDispatcher::hasPendingWork() const
{
    const size_t count = m_slotCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        const DispatcherSlot& slot = *m_slots[i];
        if (slot.hasEvents.load(std::memory_order_seq_cst) || slot.hasDeferred.load(std::memory_order_seq_cst))
            return true;
    }
    return !m_runList.empty() || !m_deferredList.empty();
}

std::optional<int64_t> EventDispatcher::nextDueMillis() const
{
    if (m_timedEvents.empty())
        return std::nullopt;
    return m_timedEvents.begin()->first;
}

bool EventDispatcher::beginWait()
{
    // Announced first, then looked: an adder either published before the look (and
    // is seen) or finds the announcement after its publication (and wakes).
    m_waiting.store(true, std::memory_order_seq_cst);
    if (hasPendingWork()) {
        m_waiting.store(false, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

void EventDispatcher::deferEventNamed(std::string name, Callback callback)
{
    DeferredEvent event;
    event.ownName = std::move(name);
    event.callback = std::move(callback);
    pushDeferred(std::move(event));
}

void EventDispatcher::deferEventEx(EventLiteral name, Callback callback)
{
    DeferredEvent event;
    event.literal = name.c_str();
    event.callback = std::move(callback);
    pushDeferred(std::move(event));
}

void EventDispatcher::deferObjectEvent(EventLiteral name, ObjectCallback function, LuaObjectPtr object)
{
    if (!function || !object)
        return;
    DeferredEvent event;
    event.literal = name.c_str();
    event.function = function;
    event.object = std::move(object);
    pushDeferred(std::move(event));
}

void EventDispatcher::merge()
{
    const size_t count = m_slotCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        DispatcherSlot& slot = *m_slots[i];
        // A slot whose work is published after this check waits for the next merge,
        // as it would had it been added a moment later.
        if (!slot.hasEvents.load(std::memory_order_acquire))
            continue;
        {
            std::lock_guard lock(slot.lock);
            appendInto(m_runList, slot.events);
            if (!slot.scheduled.empty())
                m_scheduledScratch.swap(slot.scheduled);
            slot.hasEvents.store(false, std::memory_order_relaxed);
        }
        // Entered in their order, after any already there with the same ticks.
        for (auto& posted : m_scheduledScratch) {
            // A posting made void before it got here takes no place in the set.
            if (!posted.isCurrent())
                continue;
            const int64_t ticks = posted.event->fullTicks();
            if (m_freeTimedNodes.empty()) {
                m_timedEvents.emplace(ticks, std::move(posted));
                continue;
            }
            TimedNode node = std::move(m_freeTimedNodes.back());
            m_freeTimedNodes.pop_back();
            node.key() = ticks;
            node.mapped() = std::move(posted);
            m_timedEvents.insert(std::move(node));
        }
        m_scheduledScratch.clear();
    }
}

void EventDispatcher::runOne(Event& event)
{
    ++m_runCount;
    StatsScope scope(3, event.getName());
    try {
        event.execute();
    } catch (const std::exception& e) {
        // One failing callback must not end the loop that polls this dispatcher.
        g_logger.error("Exception in event '{}': {}", event.getName(), e.what());
    }
}

void EventDispatcher::runDeferred(DeferredEvent& event)
{
    StatsScope scope(3, event.name());
    // What the entry holds goes when its run ends, as with any other event.
    const Callback callback = std::move(event.callback);
    const LuaObjectPtr object = std::move(event.object);
    try {
        if (event.function)
            event.function(*object);
        else if (callback)
            callback();
    } catch (const std::exception& e) {
        g_logger.error("Exception in event '{}': {}", event.name(), e.what());
    }
}

void EventDispatcher::runEvents()
{
    // Events added while these run are in the slots and wait for the next pass.
    for (size_t i = 0; i < m_runList.size(); ++i)
        if (m_runList[i].isCurrent())
            runOne(*m_runList[i].event);
    // Events of addEventEx that nothing holds but this list are kept for the next.
    for (PostedEvent& posted : m_runList)
        if (posted.event->m_reusable && posted.event.use_count() == 1)
            keepEvent(std::move(posted.event));
    m_runList.clear();
}

void EventDispatcher::runTimedEvents()
{
    auto it = m_timedEvents.begin();
    for (; it != m_timedEvents.end(); ++it) {
        if (static_cast<int32_t>(it->first - g_clock.millis()) > 0)
            break;

        if (!it->second.isCurrent())
            continue;
        ScheduledEvent& event = *it->second.event;
        runOne(event);
        // Posted again from its own run: the new posting is queued already.
        if (!it->second.isCurrent() || !event.hasCallback())
            continue;
        if (event.isCanceled() || event.cyclesUsedUp()) {
            event.release();
            continue;
        }
        // The next due time follows the previous one, not the time of this run, so a
        // stalled cycle catches up one run per pass.
        event.m_ticks += event.m_delay;
        if (DispatcherSlot* slot = callerSlot()) {
            std::lock_guard lock(slot->lock);
            slot->scheduled.push_back(it->second);
            slot->hasEvents.store(true, std::memory_order_relaxed);
        }
    }
    // The walked nodes are kept for the events entering next, up to the room
    // reserved for them; the dispatcher's references go now either way.
    while (m_timedEvents.begin() != it) {
        TimedNode node = m_timedEvents.extract(m_timedEvents.begin());
        node.mapped().event.reset();
        if (m_freeTimedNodes.size() < m_freeTimedNodes.capacity())
            m_freeTimedNodes.push_back(std::move(node));
    }
}

void EventDispatcher::runDeferredEvents()
{
    const size_t count = m_slotCount.load(std::memory_order_acquire);
    // Left over from the last pass: that pass reached the round limit.
    const bool carriedOver = !m_deferredList.empty();
    int rounds = 0;
    for (;;) {
        if (!m_deferredList.empty())
            ++rounds;
        m_runCount += m_deferredList.size();
        for (size_t i = 0; i < m_deferredList.size(); ++i)
            runDeferred(m_deferredList[i]);
        m_deferredList.clear();

        for (size_t i = 0; i < count; ++i) {
            DispatcherSlot& slot = *m_slots[i];
            if (!slot.hasDeferred.load(std::memory_order_acquire))
                continue;
            std::lock_guard lock(slot.lock);
            appendInto(m_deferredList, slot.deferred);
            slot.hasDeferred.store(false, std::memory_order_relaxed);
        }
        if (m_deferredList.empty())
            break;
        if (rounds >= DeferredRoundLimit) {
            // Once for a run of passes that all reach the limit.
            if (!carriedOver)
                g_logger.warning("Deferred events kept deferring more for {} rounds in one pass (next: '{}'); the "
                                 "rest run in the next pass",
                                 rounds, m_deferredList.front().name());
            break;
        }
    }
}

void EventDispatcher::poll()
{
    StatsScope scope(this == &g_dispatcher ? 1 : 2, "PollDispatcher");
    merge();
    runEvents();
    runTimedEvents();
    runDeferredEvents();
}

void EventDispatcher::shutdown()
{
    // Run what is posted, including what those events post, until nothing is left
    // or the bounds above are reached.
    const auto start = std::chrono::steady_clock::now();
    int passes = 0;
    for (;;) {
        if (!m_runList.empty()) {
            runEvents();
            ++passes;
        }
        merge();
        if (m_runList.empty())
            break;
        if (passes >= ShutdownPassLimit || std::chrono::steady_clock::now() - start >= ShutdownTimeLimit) {
            g_logger.warning("Dispatcher shutdown stopped after {} passes; {} events that kept posting more were "
                             "dropped",
                             passes, m_runList.size());
            for (auto& posted : m_runList)
                if (posted.isCurrent())
                    posted.event->release();
            m_runList.clear();
            break;
        }
    }

    // Timers are dropped without running; holders keep their pointers, but what the
    // timers themselves hold goes (an object holding its own timer would be kept
    // for ever otherwise).
    for (auto& [ticks, posted] : m_timedEvents)
        if (posted.isCurrent())
            posted.event->m_hold.reset();
    m_timedEvents.clear();
    m_freeTimedNodes.clear();

    // Stop first, then empty the slots under their locks: an adder racing with this
    // either lands before (and is dropped here) or sees the stop and gets an
    // unqueued event. The slot objects stay allocated for such late adders.
    m_stopped.store(true, std::memory_order_release);
    m_deferredList.clear();
    const size_t count = m_slotCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        DispatcherSlot& slot = *m_slots[i];
        std::vector<PostedEvent> events;
        std::vector<DeferredEvent> deferred;
        std::vector<PostedTimer> scheduled;
        {
            std::lock_guard lock(slot.lock);
            events.swap(slot.events);
            deferred.swap(slot.deferred);
            scheduled.swap(slot.scheduled);
            slot.hasEvents.store(false, std::memory_order_relaxed);
            slot.hasDeferred.store(false, std::memory_order_relaxed);
        }
    }
    m_runList.shrink_to_fit();
    std::vector<EventPtr> kept;
    {
        std::lock_guard lock(m_freeEventsLock);
        kept.swap(m_freeEvents);
    }
}
