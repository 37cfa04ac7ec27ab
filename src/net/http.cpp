#include "net/http.h"

#include <vector>

Http g_http;

void Http::init()
{
    if (m_running.load(std::memory_order_acquire))
        return;
    m_running.store(true, std::memory_order_release);
}

void Http::terminate()
{
    if (!m_running.exchange(false, std::memory_order_acq_rel))
        return;

    std::vector<HttpResultPtr> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.reserve(m_operations.size());
        for (auto& [id, result] : m_operations)
            pending.push_back(result);
        m_operations.clear();
        m_downloads.clear();
    }
    for (auto& result : pending)
        result->canceled.store(true, std::memory_order_release);
}

void Http::setUserAgent(std::string userAgent)
{
    m_userAgent = std::move(userAgent);
}

void Http::addCustomHeader(const std::string& name, std::string value)
{
    m_customHeaders[name] = std::move(value);
}

void Http::storeDownload(std::string_view path, HttpResultPtr result)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::lock_guard lock(m_mutex);
    m_downloads[std::string(path)] = std::move(result);
}

HttpResultPtr Http::findDownload(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_downloads.find(key);
    return it == m_downloads.end() ? nullptr : it->second;
}
