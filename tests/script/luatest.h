#pragma once
// A fresh interpreter per test, and the log lines a test produced.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "script/luabinder.h"
#include "script/luaexception.h"
#include "script/luainterface.h"

class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        static int counter = 0;
        m_marker = "-- test log marker " + std::to_string(++counter);
        g_logger.info(m_marker);
    }

    void TearDown() override { g_lua.terminate(); }

    // Runs a chunk in protected mode and leaves all its results on the stack.
    int run(const std::string& code, const std::string& chunkName = "=test")
    {
        g_lua.loadBuffer(code, chunkName);
        return g_lua.protectedCall(0, -1);
    }

    // Runs a chunk that returns one value and casts it.
    template<typename T>
    T eval(const std::string& code)
    {
        run("return " + code);
        return g_lua.popValue<T>();
    }

    // Log lines (texts) at a level or above since the test began.
    std::vector<std::string> logs(Fw::LogLevel atLeast = Fw::LogWarning) const
    {
        const auto& history = g_logger.getHistory();
        auto it = history.end();
        while (it != history.begin()) {
            --it;
            if (it->text == m_marker)
                break;
        }
        std::vector<std::string> out;
        for (++it; it < history.end(); ++it) {
            if (it->level >= atLeast)
                out.push_back(it->text);
        }
        return out;
    }

    int countLogs(const std::string& part, Fw::LogLevel atLeast = Fw::LogWarning) const
    {
        int n = 0;
        for (const auto& line : logs(atLeast))
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    static int countOf(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
            ++n;
        return n;
    }

private:
    std::string m_marker;
};
