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
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    const std::string& getName() const { return m_name; }
    bool hasCallback() const { return static_cast<bool>(m_callback); }

protected:
    std::string m_name;
    std::function<void()> m_callback;
    bool m_canceled = false;
    bool m_executed = false;
};

using EventPtr = std::shared_ptr<Event>;
