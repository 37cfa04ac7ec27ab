#pragma once
// Widgets with a live interpreter: the UIWidget script class registered, g_ui up
// with its root, the logic dispatcher pumped by hand, and a script-side log of the
// events widgets raise ("id event arg arg...", rects as {x,y,w,h}).
#include <memory>
#include <string>
#include <vector>

#include "bindings/luabindings.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "support/luatest.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

class UITest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        luabindings::registerUIWidgetClass();
        g_dispatcher.init();
        g_clock.setMicrosForTesting(100'000'000);
        g_ui.init();
        run(R"(
events = {}
local function show(v)
  local t = type(v)
  if t == 'table' then
    if v.width ~= nil and v.x ~= nil then return string.format('{%d,%d,%d,%d}', v.x, v.y, v.width, v.height) end
    if v.x ~= nil then return string.format('{%d,%d}', v.x, v.y) end
    return 'table'
  elseif t == 'userdata' then return v:getId()
  else return tostring(v) end
end
function listen(w, ...)
  for _, name in ipairs({...}) do
    w[name] = function(self, ...)
      local parts = {self:getId(), name}
      for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
      events[#events + 1] = table.concat(parts, ' ')
    end
  end
end
)");
    }

    void TearDown() override
    {
        // Destroyed so that their script tables and the interface manager let them go.
        for (const auto& widget : m_made)
            if (!widget->isDestroyed())
                widget->destroy();
        m_made.clear();
        g_ui.terminate();
        // Runs what the widgets left queued (the dispatcher is shared by every test).
        pump();
        pump();
        LuaTest::TearDown();
    }

    // One pass of the logic dispatcher: queued events, then the deferred ones.
    static void pump() { g_dispatcher.poll(); }

    // A new widget with the id, known to scripts as a global of the same name.
    UIWidgetPtr make(const std::string& id, const UIWidgetPtr& parent = nullptr)
    {
        auto widget = std::make_shared<UIWidget>();
        m_made.push_back(widget);
        widget->setId(id);
        if (parent)
            parent->addChild(widget);
        expose(id, widget);
        return widget;
    }

    static void expose(const std::string& name, const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
    }

    // The events logged since the last call, joined by "|".
    std::string takeEvents()
    {
        std::string joined = eval<std::string>("table.concat(events, '|')");
        run("events = {}");
        return joined;
    }

private:
    std::vector<UIWidgetPtr> m_made;
};
