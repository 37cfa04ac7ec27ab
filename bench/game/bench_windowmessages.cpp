// 10,000 messages of the interface's windows (party, prey, inspection, highscores)
// built, XTEA-framed and written to a local game-server sink, against writing the
// same frames already built.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "onlinesession.h"

namespace {

using namespace benchsession;

constexpr int Actions = 10000;

void WindowMessagesBuiltAndFramed(benchmark::State& state)
{
    Session session;
    for (auto _ : state) {
        for (int i = 0; i < Actions; ++i) {
            switch (i % 4) {
            case 0: g_game.partyInvite(7); break;
            case 1: g_game.preyAction(1, 4, 0x0102); break;
            case 2: g_game.inspectionObject(1, 42, 3); break;
            default: g_game.requestHighscore(1, 2, 3, "World", 4, 5, 6, 7); break;
            }
            if (i % 64 == 0)
                Connection::poll();
        }
        Session::waitFor([&] { return session.sink->received >= Actions; });
        session.sink->received = 0;
    }
}
BENCHMARK(WindowMessagesBuiltAndFramed)->Unit(benchmark::kMillisecond);

void SameWindowFramesPrebuilt(benchmark::State& state)
{
    Session session;
    const std::vector<std::vector<uint8_t>> bodies = {
        {0xA3, 7, 0, 0, 0},
        {0xEB, 1, 4, 2, 1},
        {0xCD, 1, 42, 0, 3},
        {0xB1, 1, 2, 3, 0, 0, 0, 5, 0, 'W', 'o', 'r', 'l', 'd', 4, 5, 6, 0, 7},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < Actions; ++i)
        frames.push_back(frameOf(bodies[static_cast<size_t>(i % 4)]));
    const auto connection = g_game.getProtocolGame()->getConnection();
    for (auto _ : state) {
        for (int i = 0; i < Actions; ++i) {
            const auto& frame = frames[static_cast<size_t>(i)];
            connection->write(frame.data(), static_cast<uint32_t>(frame.size()));
            if (i % 64 == 0)
                Connection::poll();
        }
        Session::waitFor([&] { return session.sink->received >= Actions; });
        session.sink->received = 0;
    }
}
BENCHMARK(SameWindowFramesPrebuilt)->Unit(benchmark::kMillisecond);

} // namespace
