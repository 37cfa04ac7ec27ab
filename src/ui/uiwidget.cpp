/*
 * Builds and tears down a widget's basic state and answers whether it is hovered. The constructor
 * records the script location that asked for the widget, gives it a provisional numbered id and
 * enters it in g_stats. The destructor detaches the remaining children, then takes the widget out
 * of g_stats again.
 */
#include "ui/uiwidget.h"

#include <fmt/format.h>

#include "core/clock.h"
#include "core/stats.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/fontmanager.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/texture.h"
#include "script/luainterface.h"
#include "ui/uilayout.h"
#include "ui/uimanager.h"

namespace {
std::atomic<uint64_t> s_widgetCounter{0};

// Library code between a script and the widget it creates: the creation source is
// the nearest caller outside it.
bool isLibraryLocation(const std::string& location)
{
    return location.find("corelib") != std::string::npos || location.find("gamelib") != std::string::npos ||
           location.find("game_bot/functions/ui") != std::string::npos || location.find("[C]") != std::string::npos;
}

std::string creationSource()
{
    if (!g_lua.isInitialized())
        return {};
    std::string location = g_lua.sourceLocation(2);
    // With levels 2 and 3 in corelib and level 4 in a module, level 4 is returned; if levels 2 to
    // 7 are all library code, level 7 is.
    for (int level = 3; level <= 7 && isLibraryLocation(location); ++level) {
        std::string next = g_lua.sourceLocation(level);
        // A result this short counts as no location, so the last one found is kept.
        if (next.size() <= 3)
            break;
        location = std::move(next);
    }
    return location;
}
} // namespace

UIWidget::UIWidget()
    : m_source(creationSource()),
      m_imageCoordsBuffer(std::make_shared<CoordsBuffer>()),
      m_font(g_fonts.getDefaultWidgetFont()),
      m_textCoordsBuffer(std::make_shared<CoordsBuffer>()),
      m_textUnderlineCoordsBuffer(std::make_shared<CoordsBuffer>())
{
    m_coloredTextDefaultColor = m_color;
    m_clickTimer.start = g_clock.millis();
    // fetch_add returns the old count, so the first id is "widget1".
    m_id = fmt::format("widget{}", s_widgetCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    // Children that outlive this widget (held elsewhere) are left without a parent.
    for (const UIWidgetPtr& child : m_children) {
        // A child already linked to another parent keeps its link and index.
        if (child->m_parentRaw == this) {
            child->m_parentRaw = nullptr;
            child->m_childIndex = -1;
        }
    }
    g_stats.removeWidget(this);
}

bool UIWidget::isHovered(bool includeChildren) const
{
    return hasState(Fw::HoverState) || (includeChildren && isChildHovered());
}

bool UIWidget::isChildHovered() const { return getHoveredChild() != nullptr; }
