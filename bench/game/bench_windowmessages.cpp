// 10,000 messages of the interface's windows (party, prey, inspection, highscores)
// built, XTEA-framed and written to a local game-server sink, against writing the
// same frames already built.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "onlinesession.h"

namespace {

using namespace benchsession;

// Cycles through four window messages, first built by g_game calls and then as ready-made frames,
// with the argument values of the calls repeated by hand in the byte lists.
constexpr int Actions = 10000;

void WindowMessagesBuiltAndFramed(benchmark::State& state)
{
    Session session;
    for (auto _ : state) {
        sendAll(session, Actions, [&](int i) {
            switch (i % 4) {
            case 0: g_game.partyInvite(7); break;
            case 1: g_game.preyAction(1, 4, 0x0102); break;
            case 2: g_game.inspectionObject(1, 42, 3); break;
            default: g_game.requestHighscore(1, 2, 3, "World", 4, 5, 6, 7); break;
            }
        });
    }
}
BENCHMARK(WindowMessagesBuiltAndFramed)->Unit(benchmark::kMillisecond);

void SameWindowFramesPrebuilt(benchmark::State& state)
{
    Session session;
    // Bodies follow the order of the switch cases, and numbers are low byte first: 0x0102 becomes
    // 2, 1. Widths differ by field: in the highscore body 3 takes four bytes and 6 takes two,
    // while the text is led by its length as 5, 0. New arguments in the calls need the same change
    // here.
    const std::vector<std::vector<uint8_t>> bodies = {
        {0xA3, 7, 0, 0, 0},
        {0xEB, 1, 4, 2, 1},
        {0xCD, 1, 42, 0, 3},
        {0xB1, 1, 2, 3, 0, 0, 0, 5, 0, 'W', 'o', 'r', 'l', 'd', 4, 5, 6, 0, 7},
    };
    const auto frames = framesOf(bodies, Actions);
    const auto connection = g_game.getProtocolGame()->getConnection();
    for (auto _ : state)
        writeAll(session, connection, frames);
}
BENCHMARK(SameWindowFramesPrebuilt)->Unit(benchmark::kMillisecond);

} // namespace
