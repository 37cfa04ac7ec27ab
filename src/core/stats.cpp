/*
 * Adds up timed runs by name within each type, keeps the slow ones whole, and turns both into text
 * reports, next to object counts and a survey of the live widgets. Records enter through
 * addRecord, and get and getSlow read the same tables under m_mutex until one of the clear methods
 * empties them. The widget side has its own path: addWidget and removeWidget maintain the live set
 * under m_widgetsMutex, and the widget report walks it. No method holds both mutexes, so there is
 * no lock order to respect.
 */
#include "core/stats.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

Stats g_stats;

namespace {
// Report rows show at most this many characters of a name.
constexpr size_t NameWidth = 45;

// The view points into the given name, so it must not outlive the table entry or record. Cutting
// at 45 also keeps the unsigned width 50 - cut.size() in the reports between 5 and 50; a longer
// name would make it wrap.
std::string_view cutName(const std::string& name) { return std::string_view(name).substr(0, NameWidth); }
} // namespace

int64_t Stats::now() const
{
    // Loaded once into a local, so a source reset to nullptr by another thread cannot slip in
    // between the test and the call. Reports and clear call this with m_mutex held, so a test
    // source must not call back into the methods that lock it.
    if (auto source = m_timeSource.load(std::memory_order_relaxed))
        return source();
    return stdext::micros();
}

void Stats::setTimeSourceForTesting(int64_t (*now)()) { m_timeSource.store(now, std::memory_order_relaxed); }

void Stats::addRecord(int type, std::unique_ptr<StatsRecord> record)
{
    // The pause test is repeated here because a scope may open while recording is on and close
    // after pause; such a run is dropped.
    if (!record || !validType(type) || isPaused())
        return;

    std::lock_guard lock(m_mutex);
    Table& table = m_tables[type];
    // The name is copied into the key, since the record itself may still move to the slow list
    // below. The entry keeps the extra text of the first run under that name; later runs only add
    // to calls and total.
    auto [it, inserted] = table.timings.try_emplace(record->name);
    if (inserted)
        it->second.extra = record->extra;
    ++it->second.calls;
    it->second.total += record->time;

    // A run of exactly 1000 microseconds stays out of the slow list, though it is already counted
    // in the totals above.
    if (record->time <= SlowThreshold)
        return;
    // Tested before the push, so the list grows to 10001 records and then stays there, losing its
    // oldest for each new one.
    if (table.slow.size() > SlowListLimit)
        table.slow.pop_front();
    // The record is handed over here, so nothing may read it after this line.
    table.slow.push_back(std::move(record));
}

std::string Stats::get(int type, int limit, bool pretty)
{
    if (!validType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const Table& table = m_tables[type];

    // Sorting pointers avoids copying names. They stay valid because the lock keeps out inserts,
    // which could move the map's elements.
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
    // resetTime is 0 until clear first runs for this type, so up to then the span reaches back to
    // the zero point of now().
    const auto elapsed = static_cast<uint64_t>(nowMicros - table.resetTime);
    // Both values are divisors in the pretty rows, so either being zero yields an empty text
    // without even a heading.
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
            // Number columns use integer division and round down. With a total of 2500, a sum of
            // 10000 and 100000 microseconds elapsed, the row shows 2 ms, 25 % of the recorded time
            // and 2 % of the elapsed time. The count's width shrinks as the name grows, so it ends
            // at column 50 under "Calls".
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
    // The list is oldest first, so walking it backwards reports the newest runs first.
    for (auto it = table.slow.rbegin(); it != table.slow.rend(); ++it) {
        const StatsRecord& record = **it;
        // Skipped records do not use up a row. A minimum of 5 ms keeps a run of 5000 microseconds
        // and skips one of 4999.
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

// Empties the totals and restarts the elapsed time together, so later Cpu percentages cover only
// the time since this call. The type's slow list is kept.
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
        // One lock spans all the tables, so no record can enter one table while another is being
        // emptied. The object counters and the live-widget set are not touched.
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

// The erase waits while a widget report holds the lock, which is what keeps the widget's memory
// valid for that report.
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

void Stats::appendObjectCounts(std::string& out, bool pretty, int64_t unvisitedWidgets) const
{
    const auto line = [&](std::string_view label, const std::atomic<int32_t>& createdCounter,
                          const std::atomic<int32_t>& destroyedCounter, const int64_t* unvisited) {
        // The two counters are read one after the other without a lock, so objects created or
        // destroyed meanwhile can leave the figures slightly out of step.
        const int32_t created = createdCounter.load(std::memory_order_relaxed);
        const int32_t destroyed = destroyedCounter.load(std::memory_order_relaxed);
        // With 10 created, 3 destroyed and 2 unvisited, the widget line reads "Widgets: 7
        // (3/10/2)", or "7|3|10|2" in the plain form.
        if (pretty)
            fmt::format_to(std::back_inserter(out), "{}: {} ({}/{}", label, created - destroyed, destroyed, created);
        else
            fmt::format_to(std::back_inserter(out), "{}|{}|{}", created - destroyed, destroyed, created);
        if (unvisited) {
            out += pretty ? '/' : '|';
            out += std::to_string(*unvisited);
        }
        out += pretty ? ")\n" : "\n";
    };
    // Plain lines carry no label, so a reader can tell them apart only by this order.
    line("Widgets", m_widgetsCreated, m_widgetsDestroyed, &unvisitedWidgets);
    line("Textures", m_texturesCreated, m_texturesDestroyed, nullptr);
    line("Creatures", m_creaturesCreated, m_creaturesDestroyed, nullptr);
    line("Things", m_thingsCreated, m_thingsDestroyed, nullptr);
}

std::string Stats::getWidgetsInfo(int limit, bool pretty) { return getWidgetsInfo(g_ui.getRootWidget(), limit, pretty); }

namespace {
// One widget of the report's tree with its descendants counted.
struct WidgetNode
{
    const UIWidget* widget = nullptr;
    std::vector<WidgetNode> children;
    size_t descendants = 0;
};

// Marks the widget and everything below it as visited, and counts descendants on the way back up.
// Old marks must be reset first, or widgets outside the tree would still look visited.
WidgetNode buildWidgetTree(UIWidget* widget)
{
    WidgetNode node;
    node.widget = widget;
    widget->setVisitedMark(1);
    for (const UIWidgetPtr& child : widget->getChildren()) {
        if (!child)
            continue;
        node.children.push_back(buildWidgetTree(child.get()));
        // The child itself plus all below it: a leaf child and a child with 3 descendants give 1 +
        // 4 = 5.
        node.descendants += 1 + node.children.back().descendants;
    }
    return node;
}

// Prints parents before children with one dash per level, such as "--id|120" at depth 2. A child
// always has fewer descendants than its parent, so ending a branch at a small node hides no larger
// one. Here the limit bounds depth, while in printSourceGroups it bounds lines.
void printWidgetTree(std::string& out, const WidgetNode& node, int depth, int limit)
{
    // A node too deep or with too few descendants ends its whole branch.
    if (depth >= limit || node.descendants < 50)
        return;
    fmt::format_to(std::back_inserter(out), "{}{}|{}\n", std::string(static_cast<size_t>(depth), '-'),
                   node.widget->getId(), node.descendants);
    for (const WidgetNode& child : node.children)
        printWidgetTree(out, child, depth + 1, limit);
}

// Totals for the live widgets that share one source text.
struct SourceGroup
{
    int64_t widgets = 0;
    int64_t useCount = 0;
};
using SourceGroups = absl::flat_hash_map<std::string, SourceGroup>;

// Sources with more than `minimum` widgets, most widgets first; stops once `limit`
// lines are printed, but prints at least one when any source qualifies.
void printSourceGroups(std::string& out, const SourceGroups& groups, int64_t minimum, int limit)
{
    std::vector<const SourceGroups::value_type*> sorted;
    for (const auto& group : groups) {
        if (group.second.widgets > minimum)
            sorted.push_back(&group);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        if (a->second.widgets != b->second.widgets)
            return a->second.widgets > b->second.widgets;
        return a->first < b->first;
    });
    int printed = 0;
    for (const auto* group : sorted) {
        fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", group->first, group->second.widgets,
                       group->second.useCount);
        if (++printed >= limit)
            break;
    }
}
} // namespace

std::string Stats::getWidgetsInfo(const std::shared_ptr<UIWidget>& root, int limit, bool pretty)
{
    // Held for the whole report: a widget released on another thread meanwhile waits
    // in its destructor, before any of its members go, until the report is done.
    // Nothing here copies a widget pointer, so no widget can end on this thread.
    std::lock_guard lock(m_widgetsMutex);

    // Clears the marks of earlier reports, and so has to come before the tree is built. The mutex
    // is not recursive: creating or destroying a widget on this thread while it is held would lock
    // it a second time.
    for (UIWidget* widget : m_liveWidgets)
        widget->setVisitedMark(0);
    std::optional<WidgetNode> tree;
    if (root)
        tree = buildWidgetTree(root.get());

    SourceGroups all;
    SourceGroups unvisited;
    int64_t unvisitedCount = 0;
    for (UIWidget* widget : m_liveWidgets) {
        // Owners of the widget; the weak self-reference adds none.
        const int64_t useCount = widget->weak_from_this().use_count();
        const std::string source = widget->getSource();
        SourceGroup& group = all[source];
        ++group.widgets;
        group.useCount += useCount;
        // Still 0 means the walk from the root did not reach this widget. Without a root no walk
        // takes place, and each live widget counts as unused.
        if (widget->getVisitedMark() == 0) {
            SourceGroup& unused = unvisited[source];
            ++unused.widgets;
            unused.useCount += useCount;
            ++unvisitedCount;
        }
    }

    std::string out;
    appendObjectCounts(out, pretty, unvisitedCount);

    out += "Active widgets (Widget|Childerns)\n";
    if (tree)
        printWidgetTree(out, *tree, 0, limit);

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    // Sources need at least 21 widgets to be listed here, while a single unreached widget is
    // enough for the unused list below.
    printSourceGroups(out, all, 20, limit);
    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    printSourceGroups(out, unvisited, 0, limit);
    return out;
}

