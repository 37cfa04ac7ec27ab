#include "core/event.h"

Event::Event(std::string name, std::function<void()> callback)
    : m_name(std::move(name)), m_callback(std::move(callback))
{
}

Event::~Event() = default;

void Event::execute()
{
    if (!m_canceled && !m_executed && m_callback) {
        // Run from a local: the callback may cancel its own event, which must not
        // destroy the callable while it runs. Its captures, and the hold, go when
        // the run ends, unless the callback posted the event again.
        const uint32_t generation = m_generation;
        const LuaObjectPtr hold = m_hold;
        const std::function<void()> callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
        if (m_generation != generation)
            return;
        m_executed = true;
    }
    release();
}

void Event::cancel()
{
    m_canceled = true;
    release();
}

void Event::rearm(std::function<void()> callback, LuaObjectPtr hold)
{
    ++m_generation;
    m_canceled = false;
    m_executed = false;
    m_callback = std::move(callback);
    m_hold = std::move(hold);
}

void Event::release()
{
    m_callback = nullptr;
    m_hold.reset();
}
