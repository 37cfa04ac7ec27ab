#pragma once
// Pushes game records into script globals and reads them back as one canonical text:
// keys sorted (array indexes first), strings quoted, whole numbers in full, objects as
// <ClassName>. Two records with the same text have the same script form.
#include <string>

#include "luatest.h"
#include "script/luavaluecasts.h"
#include "testclasses.h"

class RecordTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
        run(R"(
            function dump(v)
                local t = type(v)
                if t == 'string' then return string.format('%q', v) end
                if t == 'number' then
                    if v == math.floor(v) and math.abs(v) < 2^63 then return string.format('%.0f', v) end
                    return tostring(v)
                end
                if t == 'userdata' then return '<' .. v:getClassName() .. '>' end
                if t ~= 'table' then return tostring(v) end
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b)
                    if type(a) == type(b) then return a < b end
                    return type(a) == 'number'
                end)
                local out = {}
                for _, k in ipairs(keys) do
                    local name = type(k) == 'number' and ('[' .. k .. ']') or k
                    out[#out + 1] = name .. '=' .. dump(v[k])
                end
                return '{' .. table.concat(out, ',') .. '}'
            end
            function keys(v)
                local out = {}
                for k in pairs(v) do out[#out + 1] = tostring(k) end
                table.sort(out)
                return table.concat(out, ',')
            end)");
    }

    // Pushes the value as global `name`; checks it pushed exactly one value.
    template <typename T> void set(const std::string& name, const T& value)
    {
        const int top = g_lua.getTop();
        EXPECT_EQ(luavalue_push(value), 1);
        EXPECT_EQ(g_lua.getTop(), top + 1);
        g_lua.setGlobal(name);
    }

    // The canonical text of a value's script form.
    template <typename T> std::string dumpOf(const T& value)
    {
        set("record", value);
        return eval<std::string>("dump(record)");
    }

    // The sorted keys of a value's script form, joined by commas.
    template <typename T> std::string keysOf(const T& value)
    {
        set("record", value);
        return eval<std::string>("keys(record)");
    }
};
