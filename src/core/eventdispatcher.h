#pragma once
// The work queue of one consuming thread. Any thread may add work; only the
// consuming thread runs it, by calling poll once per pass of its loop.
//   g_dispatcher     - the logic thread (scripts, game, input, results of tasks)
//   g_mainDispatcher - the main thread (window, textures, shaders, frame buffers)
//   g_mapDispatcher  - changes to the texts over the map
#include <cstdint>
#include <functional>
#include <string>

#include "core/event.h"
#include "core/scheduledevent.h"

class EventDispatcher
{
public:
    using Callback = std::function<void()>;

    void init();
    void shutdown();
    void poll();

    EventPtr addEvent(Callback callback) { return addEventEx("Event", std::move(callback)); }
    EventPtr addEventEx(const std::string& name, Callback callback);
    ScheduledEventPtr scheduleEvent(Callback callback, int32_t delay) { return scheduleEventEx("ScheduledEvent", std::move(callback), delay); }
    ScheduledEventPtr scheduleEventEx(const std::string& name, Callback callback, int32_t delay);
    ScheduledEventPtr cycleEvent(Callback callback, int32_t delay) { return cycleEventEx("CycleEvent", std::move(callback), delay); }
    ScheduledEventPtr cycleEventEx(const std::string& name, Callback callback, int32_t delay);
    void deferEvent(Callback callback) { deferEventEx("DeferEvent", std::move(callback)); }
    void deferEventEx(const std::string& name, Callback callback);

    bool isStopped() const;

    // (implementation fields are the dispatcher's own)
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_mainDispatcher;
extern EventDispatcher g_mapDispatcher;
