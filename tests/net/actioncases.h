#pragma once
// Client actions checked by what the server reads: every case's action runs and is
// followed by a marker message, so the payloads the stand-in saw after the login
// split into one list per case.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "gameserverstandin.h"

namespace nettest {

constexpr uint8_t CaseMarker = 0xEE;

struct ActionCase
{
    const char* name;
    std::function<void()> action;
    std::vector<wire::Bytes> expected;
};

// Runs the cases' actions in order on the online session, each followed by the marker.
inline void runActions(const std::vector<ActionCase>& cases)
{
    for (const auto& c : cases) {
        c.action();
        g_game.getProtocolGame()->sendSimple(CaseMarker);
    }
}

// The payloads between one marker and the next must be the case's expected ones exactly.
inline void expectCasePayloads(const std::vector<wire::Bytes>& payloads, const std::vector<ActionCase>& cases)
{
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wire::Bytes> got;
        while (at < payloads.size() && payloads[at] != wire::Bytes{CaseMarker})
            got.push_back(payloads[at++]);
        ++at;
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace nettest
