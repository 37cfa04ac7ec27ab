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
        // destroy the callable while it runs. Its captures go when the run ends.
        const std::function<void()> callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
        m_executed = true;
    }
    m_callback = nullptr;
}

void Event::cancel()
{
    m_canceled = true;
    m_callback = nullptr;
}
