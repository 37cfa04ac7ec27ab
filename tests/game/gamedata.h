#pragma once
// Game data files built in memory for the tests: thing-type files in the layout the
// client reads, sprite files and CWM archives; and a fixture with a fresh virtual
// file system (a work directory mounted at "/") and a fresh script engine.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamefiles.h"
#include "support/luatest.h"
#include "support/tempdir.h"

namespace gamedata {

// A PNG made with libpng from RGBA rows.
Bytes encodePng(int width, int height, const Bytes& rgba);
struct CwmEntry
{
    std::string name;
    Bytes data;
};
Bytes writeCwm(uint16_t spriteCount, const std::vector<CwmEntry>& entries, uint8_t version = 1);

} // namespace gamedata

// A work directory mounted in a fresh virtual file system, and a fresh interpreter.
class GameDataTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void writeWorkFile(const std::string& name, const gamedata::Bytes& bytes) const;
    void writeWorkFile(const std::string& name, const std::string& text) const;
    int run(const std::string& code);
    template <typename T> T eval(const std::string& code)
    {
        run("return " + code);
        return g_lua.popValue<T>();
    }
    int countLogs(const std::string& part, Fw::LogLevel atLeast = Fw::LogWarning) const
    {
        return m_log.count(part, atLeast);
    }
    std::vector<std::string> logs(Fw::LogLevel atLeast = Fw::LogWarning) const { return m_log.lines(atLeast); }
    // Later counts and lines start from here.
    void markLog() { m_log.mark(); }

private:
    testsupport::LogMarker m_log{"game data test"};
};
