#pragma once
// Times one named piece of work for g_stats, from construction to the end of the
// scope. While statistics are paused (the default) a scope costs one flag test.
// Lives on the stack of whichever thread does the work.
#include <chrono>
#include <memory>
#include <string_view>

#include "core/stats.h"

class StatsScope
{
public:
    StatsScope(int type, std::string_view name, std::string_view extra = {}) : m_type(type)
    {
        if (!g_stats.isPaused()) [[unlikely]]
            open(name, extra);
    }
    ~StatsScope()
    {
        if (m_record) [[unlikely]]
            close();
    }

    StatsScope(const StatsScope&) = delete;
    StatsScope& operator=(const StatsScope&) = delete;

private:
    void open(std::string_view name, std::string_view extra);
    void close();

    int m_type;
    std::unique_ptr<StatsRecord> m_record; // absent when paused at the start
    std::chrono::steady_clock::time_point m_start;
};
