/*
 * Holds the recording half of a scope: open prepares the record and starts the clock, close stores
 * the elapsed microseconds and gives the record to g_stats.
 */
#include "core/statsscope.h"

void StatsScope::open(std::string_view name, std::string_view extra)
{
    m_record = std::make_unique<StatsRecord>();
    m_record->name.assign(name);
    m_record->extra.assign(extra);
    // Read last, so that allocating the record and copying its texts are not timed.
    m_start = std::chrono::steady_clock::now();
}

void StatsScope::close()
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    m_record->time = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000);
    g_stats.addRecord(m_type, std::move(m_record));
}
