#pragma once
// A fresh interpreter per test, and the log lines a test produced.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "script/luabinder.h"
#include "script/luaexception.h"
#include "script/luainterface.h"
#include "support/logmarker.h"

class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        m_log.mark();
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
    std::vector<std::string> logs(Fw::LogLevel atLeast = Fw::LogWarning) const { return m_log.lines(atLeast); }

    int countLogs(const std::string& part, Fw::LogLevel atLeast = Fw::LogWarning) const
    {
        return m_log.count(part, atLeast);
    }

    static int countOf(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
            ++n;
        return n;
    }

private:
    testsupport::LogMarker m_log{"lua test"};
};
