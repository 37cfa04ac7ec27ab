#pragma once
// The services the interface benchmarks build on: the script engine with the
// widget, layout and text-edit bindings, the dispatcher, g_ui with a 1024 x 768 root, and the resource
// manager. Started by the first call, then shared by every benchmark of the program.
#include "bindings/luabindings.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "script/luainterface.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace uiservices {

inline void start()
{
    static const bool started = [] {
        g_lua.init();
        luabindings::registerUIWidgetClass();
        luabindings::registerUIManagerTable();
        luabindings::registerUILayoutClasses();
        // Widgets of every class the interface benchmarks make are pushed to the
        // engine once it runs: an unbound class is a fatal error.
        luabindings::registerTextEditAndParticleClasses();
        g_dispatcher.init();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 1024, 768));
        g_resources.init(nullptr);
        return true;
    }();
    (void)started;
}

} // namespace uiservices
