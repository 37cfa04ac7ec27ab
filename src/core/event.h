#pragma once
// One piece of deferred work run later by a dispatcher on its own thread.
// Once canceled, or run for the last time, the callback is emptied so whatever it
// captured is released at once. Run and canceled only on the dispatcher's thread;
// other threads may hold the pointer and read it.
#include <functional>
#include <memory>
#include <string>

#include "script/luaobject.h"

class Event : public LuaObject
{
public:
    Event(std::string name, std::function<void()> callback);
    Event(const Event&) = default;
    Event(Event&&) noexcept = default;
    Event& operator=(const Event&) = default;
    Event& operator=(Event&&) noexcept = default;
    ~Event() override;

    virtual void execute();
    // Canceling also lets go of what the event holds (see hold).
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    const std::string& getName() const { return m_name; }
    bool hasCallback() const { return static_cast<bool>(m_callback); }

    // An object the event keeps alive while it may still run: let go of, like the
    // callback, once it is canceled or has run for the last time. A callback that
    // reaches its object by plain pointer is small enough to be stored without an
    // allocation, so a reposted event (EventDispatcher::repostEvent) costs none.
    const LuaObjectPtr& getHold() const { return m_hold; }
    // Rises each time the event is posted again; queue entries of an earlier
    // posting are void.
    uint32_t getGeneration() const { return m_generation; }

protected:
    friend class EventDispatcher;

    // Ready to run again as if new: not canceled or executed, with this callback.
    void rearm(std::function<void()> callback, LuaObjectPtr hold);
    // Nothing left to run: the callback and the hold go.
    void release();

    std::string m_name;
    std::function<void()> m_callback;
    LuaObjectPtr m_hold;
    uint32_t m_generation = 0;
    bool m_canceled = false;
    bool m_executed = false;
    // Made by a dispatcher's addEventEx: it may hand the event out again once it has
    // run and nothing else holds it.
    bool m_reusable = false;
};

using EventPtr = std::shared_ptr<Event>;
