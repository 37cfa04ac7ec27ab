#include "ui/uitextresizebound.h"

#include <map>
#include <memory>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "ui/uiwidget.h"

namespace {

struct Entry
{
    uint32_t period = 0;
    uint64_t lastEvent = 0; // the geometry event that counted last
    int count = 0;
    bool warned = false;
};

// Only widgets resized from their text inside a geometry event are here; an entry
// goes with its widget, or at the end of a period unless the widget was warned of.
std::map<std::weak_ptr<UIWidget>, Entry, std::owner_less<>>& entries()
{
    static auto& map = *new std::map<std::weak_ptr<UIWidget>, Entry, std::owner_less<>>();
    return map;
}

int g_geometryEventDepth = 0;
uint64_t g_geometryEventSerial = 0;
uint32_t g_period = 1;
bool g_periodEndPosted = false;

void endPeriod()
{
    g_periodEndPosted = false;
    ++g_period;
    std::erase_if(entries(), [](const auto& item) { return item.first.expired() || !item.second.warned; });
}

} // namespace

UITextResizeBound::GeometryEventScope::GeometryEventScope()
{
    ++g_geometryEventDepth;
    ++g_geometryEventSerial;
}

UITextResizeBound::GeometryEventScope::~GeometryEventScope() { --g_geometryEventDepth; }

bool UITextResizeBound::mayResize(UIWidget& widget, const Size& to)
{
    if (g_geometryEventDepth == 0)
        return true;
    // A widget no shared pointer owns is not counted.
    const auto owned = std::static_pointer_cast<UIWidget>(widget.weak_from_this().lock());
    if (!owned)
        return true;
    Entry& entry = entries()[owned];
    if (entry.period != g_period) {
        entry.period = g_period;
        entry.count = 0;
        entry.lastEvent = 0;
    }
    if (entry.lastEvent == g_geometryEventSerial)
        return true;
    if (entry.count >= MaxResizesPerPeriod) {
        if (!entry.warned) {
            entry.warned = true;
            const Size size = widget.getSize();
            g_logger.warning("Widget '{}' kept resizing to its text from geometry events ({} times); it keeps its "
                             "size of {}x{} instead of {}x{}",
                             widget.getId(), MaxResizesPerPeriod, size.width(), size.height(), to.width(),
                             to.height());
        }
        return false;
    }
    entry.lastEvent = g_geometryEventSerial;
    ++entry.count;
    if (!g_periodEndPosted) {
        g_periodEndPosted = true;
        // A dispatcher that takes no more events (shutting down) ends it now.
        if (!g_dispatcher.addEventEx("TextResizePeriodEnd", endPeriod)->hasCallback())
            endPeriod();
    }
    return true;
}
