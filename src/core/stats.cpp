#include "core/stats.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"

Stats g_stats;

namespace {
// Report rows show at most this many characters of a name.
constexpr size_t NameWidth = 45;

std::string_view cutName(const std::string& name) { return std::string_view(name).substr(0, NameWidth); }
} // namespace

int64_t Stats::now() const
{
    if (auto source = m_timeSource.load(std::memory_order_relaxed))
        return source();
    return stdext::micros();
}

void Stats::setTimeSourceForTesting(int64_t (*now)()) { m_timeSource.store(now, std::memory_order_relaxed); }

void Stats::addRecord(int type, std::unique_ptr<StatsRecord> record)
{
    if (!record || !validType(type) || isPaused())
        return;

    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    auto [it, inserted] = table.timings.try_emplace(record->name);
    if (inserted)
        it->second.extra = record->extra;
    ++it->second.calls;
    it->second.total += record->time;

    if (record->time <= SlowThreshold)
        return;
    if (table.slow.size() > SlowListLimit)
        table.slow.pop_front();
    table.slow.push_back(std::move(record));
}

std::string Stats::get(int type, int limit, bool pretty)
{
    if (!validType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const Table& table = m_tables[type];

    std::vector<const decltype(table.timings)::value_type*> entries;
    entries.reserve(table.timings.size());
    uint64_t sum = 0;
    for (const auto& item : table.timings) {
        entries.push_back(&item);
        sum += item.second.total;
    }
    // Largest total first; names order equal totals so reports are repeatable.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        if (a->second.total != b->second.total)
            return a->second.total > b->second.total;
        return a->first < b->first;
    });

    const int64_t nowMicros = now();
    const auto elapsed = static_cast<uint64_t>(nowMicros - table.resetTime);
    if (sum == 0 || elapsed == 0)
        return {};

    std::string out;
    if (pretty)
        fmt::format_to(std::back_inserter(out), "Function{:>42}{:>10}{:>10}{:>10}\n", "Calls", "Time (ms)", "Time (%)",
                       "Cpu (%)");
    else
        fmt::format_to(std::back_inserter(out), "Stats|{}|{}|{}|{}|{}\n", type, limit, nowMicros, sum, elapsed);

    int row = 0;
    for (const auto* entry : entries) {
        if (row > limit)
            break;
        ++row;
        const std::string& name = entry->first;
        const Entry& e = entry->second;
        if (pretty) {
            const std::string_view cut = cutName(name);
            fmt::format_to(std::back_inserter(out), "{}{:>{}}{:>10}{:>10}{:>10}\n", cut, e.calls, 50 - cut.size(),
                           e.total / 1000, e.total * 100 / sum, e.total * 100 / elapsed);
        } else {
            fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", name, e.calls, e.total);
        }
    }
    return out;
}

std::string Stats::getSlow(int type, int limit, uint32_t minimumMillis, bool pretty)
{
    if (!validType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const Table& table = m_tables[type];

    std::string out;
    if (pretty)
        fmt::format_to(std::back_inserter(out), "Function{:>42}{:>20}\n", "Time (ms)", "Extra description");
    else
        fmt::format_to(std::back_inserter(out), "Slow|{}|{}|{}|{}\n", type, limit, minimumMillis, now());

    // The threshold is taken in 32 bits, as scripts have always seen it.
    const uint32_t minimumMicros = minimumMillis * 1000u;
    int row = 0;
    for (auto it = table.slow.rbegin(); it != table.slow.rend(); ++it) {
        const StatsRecord& record = **it;
        if (record.time < minimumMicros)
            continue;
        if (row > limit)
            break;
        ++row;
        if (pretty) {
            const std::string_view cut = cutName(record.name);
            fmt::format_to(std::back_inserter(out), "{}{:>{}}{:>20}\n", cut, record.time / 1000, 50 - cut.size(),
                           record.extra);
        } else {
            fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", record.name, record.time, record.extra);
        }
    }
    return out;
}

void Stats::clear(int type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_tables[type].timings.clear();
    m_tables[type].resetTime = now();
}

void Stats::clearSlow(int type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_tables[type].slow.clear();
}

void Stats::clearAll()
{
    {
        std::lock_guard lock(m_mutex);
        for (Table& table : m_tables) {
            table.timings.clear();
            table.slow.clear();
        }
    }
    m_sleepTime.store(0, std::memory_order_relaxed);
}

void Stats::addWidget(UIWidget* widget)
{
    m_widgetsCreated.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_widgetsMutex);
    m_liveWidgets.insert(widget);
}

void Stats::removeWidget(UIWidget* widget)
{
    m_widgetsDestroyed.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_widgetsMutex);
    m_liveWidgets.erase(widget);
}

size_t Stats::liveWidgetCount()
{
    std::lock_guard lock(m_widgetsMutex);
    return m_liveWidgets.size();
}

std::string Stats::getWidgetsInfo(int limit, bool pretty)
{
    const int32_t widgetsCreated = m_widgetsCreated.load(std::memory_order_relaxed);
    const int32_t widgetsDestroyed = m_widgetsDestroyed.load(std::memory_order_relaxed);
    const size_t unvisited = liveWidgetCount();

    std::string out;
    const auto counts = [&](std::string_view label, int32_t created, int32_t destroyed) {
        if (pretty)
            fmt::format_to(std::back_inserter(out), "{}: {} ({}/{})\n", label, created - destroyed, destroyed, created);
        else
            fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", created - destroyed, destroyed, created);
    };
    if (pretty)
        fmt::format_to(std::back_inserter(out), "Widgets: {} ({}/{}/{})\n", widgetsCreated - widgetsDestroyed,
                       widgetsDestroyed, widgetsCreated, unvisited);
    else
        fmt::format_to(std::back_inserter(out), "{}|{}|{}|{}\n", widgetsCreated - widgetsDestroyed, widgetsDestroyed,
                       widgetsCreated, unvisited);
    counts("Textures", m_texturesCreated.load(std::memory_order_relaxed),
           m_texturesDestroyed.load(std::memory_order_relaxed));
    counts("Creatures", m_creaturesCreated.load(std::memory_order_relaxed),
           m_creaturesDestroyed.load(std::memory_order_relaxed));
    counts("Things", m_thingsCreated.load(std::memory_order_relaxed), m_thingsDestroyed.load(std::memory_order_relaxed));
    (void)limit;
    return out;
}
