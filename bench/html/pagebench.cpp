/*
 * Starts the process-wide services on first use and gives each PageModule its own temporary folder
 * on the resource search path. The constructor starts the services before it registers the folder,
 * and countWidgets walks a widget tree recursively.
 */
#include "pagebench.h"

#include <sstream>

#include <unistd.h>

#include "../uiservices.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "ui/uimanager.h"

namespace pagebench {

namespace {

void startServices()
{
    // A function-local static runs its initializer once, so later PageModules skip the start and
    // the style import.
    static const bool started = [] {
        uiservices::start();
        for (const char* style :
             {"UIHTML", "HorizontalSeparator", "QtCheckBox", "TextEdit", "QtComboBox", "MultilineTextEdit"}) {
            // Each style is parsed from a one-line document such as "UIHTML < UIWidget", whose
            // single child is imported.
            std::istringstream in(std::string(style) + " < UIWidget\n");
            g_ui.importStyleFromQXML(QXMLDocument::parse(in, "bench.qxui")->children().front());
        }
        return true;
    }();
    (void)started;
}

} // namespace

PageModule::PageModule(const std::string& name, const std::string& module)
{
    startServices();
    m_dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + name + "-" + std::to_string(getpid()));
    m_moduleDir = m_dir / "modules" / module;
    std::filesystem::create_directories(m_moduleDir);
    g_resources.addSearchPath(m_dir.string());
}

PageModule::~PageModule()
{
    std::filesystem::remove_all(m_dir);
}

size_t countWidgets(const UIWidgetPtr& widget)
{
    size_t count = 1;
    for (const UIWidgetPtr& child : widget->getChildren())
        count += countWidgets(child);
    return count;
}

} // namespace pagebench
