#pragma once
// A module folder in a scratch search path, the interface styles pages are built
// from, and a Lua recorder of the build's call-outs ("field arg arg..." lines in
// the global "calls"; recordCallOut(name) records one more field).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/htmlmanager.h"
#include "ui/uifilestest.h"

class HtmlDocumentTest : public UIFilesTest
{
protected:
    void SetUp() override
    {
        UIFilesTest::SetUp();
        luabindings::registerHtmlTable();
        for (const char* style : {"UIHTML", "HorizontalSeparator", "QtCheckBox", "TextEdit", "QtComboBox",
                                  "MultilineTextEdit", "div", "table"})
            g_ui.importStyleFromQXML(node(std::string(style) + " < UIWidget\n"));
        // Every call-out of a build, as "field arg arg..." lines.
        run(R"(
calls = {}
local function record(name)
  UIWidget[name] = function(self, ...)
    local parts = {name}
    for i = 1, select('#', ...) do
      local v = select(i, ...)
      if type(v) == 'table' then
        local keys = {}
        for k, x in pairs(v) do keys[#keys + 1] = k .. '=' .. x end
        table.sort(keys)
        v = '{' .. table.concat(keys, ',') .. '}'
      end
      parts[#parts + 1] = tostring(v)
    end
    calls[#calls + 1] = table.concat(parts, ' ')
    local hook = hooks and hooks[name]
    if hook then hook(self, ...) end
  end
end
recordCallOut = record
for _, name in ipairs({'onCreateByHTML', '__scriptHtml', '__childFor', 'addOptionFromHtml'}) do record(name) end
)");
    }

    void TearDown() override
    {
        for (const uint32_t id : m_loaded)
            g_html.destroy(id);
        UIFilesTest::TearDown();
    }

    uint32_t load(const std::string& module, const std::string& file, const UIWidgetPtr& parent = nullptr)
    {
        const uint32_t id = g_html.load(module, file, parent);
        m_loaded.push_back(id);
        return id;
    }

    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        const int n = eval<int>("#calls");
        for (int i = 1; i <= n; ++i)
            out.push_back(eval<std::string>("calls[" + std::to_string(i) + "]"));
        return out;
    }

    std::vector<uint32_t> m_loaded;
};

