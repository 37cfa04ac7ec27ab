#pragma once
// The client's built-in profiler, g_stats: statistics scopes record how long named
// pieces of work take, in seven numbered tables, and keep a list of slow calls;
// scripts switch recording on and off and read text reports. It also counts created
// and destroyed widgets, textures, things and creatures and keeps the set of live
// widgets. Scopes close on any thread; the tables are guarded by one mutex, the
// counters are atomics and the live-widget set has a lock of its own.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <absl/container/flat_hash_map.h>

class UIWidget;

// One timed run of a statistics scope.
struct StatsRecord
{
    uint64_t time = 0; // microseconds
    std::string name;
    std::string extra;
};

class Stats
{
public:
    // Types in use: 1 polling steps, 2 drawing and window steps, 3 dispatched events,
    // 4 script call-outs, 6 server messages.
    static constexpr int TypeCount = 7;
    // Records above this many microseconds enter the slow list.
    static constexpr uint64_t SlowThreshold = 1000;
    // The slow list drops its oldest record once it holds more than this many.
    static constexpr size_t SlowListLimit = 10000;

    int types() const { return TypeCount; }

    std::string get(int type, int limit, bool pretty);
    std::string getSlow(int type, int limit, uint32_t minimumMillis, bool pretty);
    void clear(int type);
    void clearSlow(int type);
    void clearAll();

    void pause() { m_recording.store(false, std::memory_order_relaxed); }
    void resume() { m_recording.store(true, std::memory_order_relaxed); }
    bool isPaused() const { return !m_recording.load(std::memory_order_relaxed); }

    int64_t getSleepTime() const { return m_sleepTime.load(std::memory_order_relaxed); }
    void resetSleepTime() { m_sleepTime.store(0, std::memory_order_relaxed); }

    std::string getWidgetsInfo(int limit, bool pretty);
    // The same report for the tree under `root` (the interface's root widget above).
    std::string getWidgetsInfo(const std::shared_ptr<UIWidget>& root, int limit, bool pretty);

    // Object counters, called by the constructors and destructors of those classes
    // on whatever thread creates or destroys them.
    void addWidget(UIWidget* widget);
    void removeWidget(UIWidget* widget);
    void addTexture() { m_texturesCreated.fetch_add(1, std::memory_order_relaxed); }
    void removeTexture() { m_texturesDestroyed.fetch_add(1, std::memory_order_relaxed); }
    void addThing() { m_thingsCreated.fetch_add(1, std::memory_order_relaxed); }
    void removeThing() { m_thingsDestroyed.fetch_add(1, std::memory_order_relaxed); }
    void addCreature() { m_creaturesCreated.fetch_add(1, std::memory_order_relaxed); }
    void removeCreature() { m_creaturesDestroyed.fetch_add(1, std::memory_order_relaxed); }
    size_t liveWidgetCount();

    // Enters one finished run into its type's table (the close of a StatsScope).
    // Discarded when the type is not 0..6 or statistics are paused.
    void addRecord(int type, std::unique_ptr<StatsRecord> record);

    // Test-only: replaces the source of "now" (microseconds since the process start)
    // used by the reports and by clear; nullptr restores the steady clock.
    void setTimeSourceForTesting(int64_t (*now)());

private:
    struct Entry
    {
        uint32_t calls = 0;
        uint64_t total = 0; // microseconds
        std::string extra;
    };
    struct Table
    {
        absl::flat_hash_map<std::string, Entry> timings;
        std::deque<std::unique_ptr<StatsRecord>> slow; // oldest first
        int64_t resetTime = 0;                          // microseconds since the start stamp
    };

    static bool validType(int type) { return type >= 0 && type < TypeCount; }
    int64_t now() const;
    // The four object count lines of the widget report.
    void appendObjectCounts(std::string& out, bool pretty, int64_t unvisitedWidgets) const;

    // Zero-initialised storage already reads as paused, so scopes that might close
    // before this object is constructed record nothing.
    std::atomic<bool> m_recording{false};
    std::atomic<int64_t> m_sleepTime{0};
    std::atomic<int64_t (*)()> m_timeSource{nullptr};

    std::mutex m_mutex; // guards m_tables
    Table m_tables[TypeCount];

    std::mutex m_widgetsMutex; // guards m_liveWidgets
    std::set<UIWidget*> m_liveWidgets;
    std::atomic<int32_t> m_widgetsCreated{0};
    std::atomic<int32_t> m_widgetsDestroyed{0};
    std::atomic<int32_t> m_texturesCreated{0};
    std::atomic<int32_t> m_texturesDestroyed{0};
    std::atomic<int32_t> m_thingsCreated{0};
    std::atomic<int32_t> m_thingsDestroyed{0};
    std::atomic<int32_t> m_creaturesCreated{0};
    std::atomic<int32_t> m_creaturesDestroyed{0};
};

extern Stats g_stats;
