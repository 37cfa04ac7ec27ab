// 10,000 player actions (use, move, walk) built, XTEA-framed and written to a local
// game-server sink, against writing the same frames already built.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "onlinesession.h"

namespace {

using namespace benchsession;

// Sends the same three kinds of action twice over: once through g_game calls that build each
// message, once as bodies written out by hand and framed before the timing starts.
constexpr int Actions = 10000;

void ActionsBuiltAndFramed(benchmark::State& state)
{
    Session session;
    auto item = Item::create(42);
    item->setPosition(Position(100, 200, 7));
    item->setStackPos(1);
    const Position to(101, 200, 7);
    for (auto _ : state) {
        sendAll(session, Actions, [&](int i) {
            switch (i % 3) {
            case 0: g_game.use(item); break;
            case 1: g_game.move(item, to, 1); break;
            default: g_game.walk(Vel::North); break;
            }
        });
    }
}
BENCHMARK(ActionsBuiltAndFramed)->Unit(benchmark::kMillisecond);

void SameFramesPrebuilt(benchmark::State& state)
{
    Session session;
    // The bytes repeat the values of the other benchmark, low byte first: x 100 is 0x64, 0, y 200
    // is 0xC8, 0 and item 42 is 42, 0. A change to the item or its target there has to be made
    // here too.
    const std::vector<std::vector<uint8_t>> bodies = {
        {0x82, 0x64, 0, 0xC8, 0, 7, 42, 0, 1, 0},
        {0x78, 0x64, 0, 0xC8, 0, 7, 42, 0, 1, 0x65, 0, 0xC8, 0, 7, 1},
        {0x65},
    };
    const auto frames = framesOf(bodies, Actions);
    const auto connection = g_game.getProtocolGame()->getConnection();
    for (auto _ : state)
        writeAll(session, connection, frames);
}
BENCHMARK(SameFramesPrebuilt)->Unit(benchmark::kMillisecond);

} // namespace
