// Bounded fuzzing of the whole server-message dispatcher: valid messages of every
// opcode the table reads (random bytes behind the opcodes without a generator
// here), chained and mutated, at random client versions and feature sets, from a
// fixed seed so every run tries the same inputs. Meant for the sanitizer build,
// where any bad access, overflow or leak fails it; here each message must only be
// read or fail cleanly, and the loop must end.
#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/opcodetable.h"
#include "game/session/parserharness.h"
#include "game/things/creature.h"
#include "support/fuzzmutation.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;
using Random = std::mt19937_64;

// Shared by the generators and the test body, which places a creature under this id, so that
// messages about moving, marking or dressing a creature can reach one that exists.
constexpr uint32_t RatId = 0x40000001;
constexpr int Iterations = 40000;
// Whichever of the two limits is met first ends the loop, so a slow build stops after about a
// minute with fewer iterations.
constexpr auto TimeBudget = std::chrono::seconds(60);

const uint16_t Versions[] = {740, 854, 860, 910, 953, 1059, 1076, 1100, 1200, 1281, 1332, 1405, 1521, 1523};

// Valid bodies (behind the opcode) of the messages read here, at the current
// version and features.
std::map<uint8_t, std::function<void(M&, Random&)>> generators()
{
    // Writes zero to two items, in one of four cases a creature behind them, and then the closing
    // end(). The item ids cover the 14 values from Ground on.
    const auto tile = [](M& m, Random& r) {
        const int things = static_cast<int>(r() % 3);
        for (int i = 0; i < things; ++i)
            m.item(static_cast<uint16_t>(items::Ground + r() % 14), static_cast<int>(r() % 100));
        if (r() % 4 == 0) {
            CreatureFields c;
            // Half of the creatures take RatId directly. The others take one of 50 ids from
            // 0x40000000 on, a range that contains RatId too (a remainder of 1), so known and
            // unknown ids mix.
            c.id = r() % 2 ? RatId : static_cast<uint32_t>(0x40000000 + r() % 50);
            c.marker = r() % 3 == 0 ? 0x62 : 0x61;
            c.kind = static_cast<uint8_t>(r() % 6);
            m.creature(c);
        }
        m.end(static_cast<uint8_t>(r() % 4));
    };
    // The helper lambdas are captured by copy here and in the generators below, because the
    // returned map outlives this function and a captured reference would dangle.
    const auto area = [tile](M& m, Random& r) {
        // The number of tiles is fixed at ten, whatever aware range the test has drawn.
        for (int i = 0; i < 10; ++i)
            tile(m, r);
        m.end(255);
    };
    std::map<uint8_t, std::function<void(M&, Random&)>> g;
    g[0x0A] = [](M& m, Random& r) { m.u32(static_cast<uint32_t>(r())).u16(50).u8(1).u8(0).u8(0).u8(1).u8(0); };
    // Copying one entry into a new one works because an insertion into a std::map leaves
    // references to its other elements valid.
    g[0x17] = g[0x0A];
    g[0x0B] = [](M& m, Random& r) { m.raw(Bytes(32, static_cast<uint8_t>(r()))); };
    g[0x14] = [](M& m, Random&) { m.str("error").u8(0); };
    g[0x16] = [](M& m, Random& r) { m.str("wait").u8(static_cast<uint8_t>(r())); };
    g[0x1F] = [](M& m, Random& r) { m.u32(static_cast<uint32_t>(r())).u8(1).u8(0); };
    g[0x28] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r() % 3)).u8(10).u8(0); };
    g[0x32] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r() % 4)).str("data"); };
    g[0x43] = [](M& m, Random& r) {
        m.u16(3);
        for (int i = 0; i < 3; ++i)
            m.u8(static_cast<uint8_t>(r())).u8(static_cast<uint8_t>(r() % 2));
    };
    g[0x63] = [](M& m, Random& r) { m.u32(2).u8(static_cast<uint8_t>(r())).u8(0); };
    g[0x75] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r() % 15)).u16(1).str("x").u8(1); };
    g[0x33] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r() % 20)).u8(static_cast<uint8_t>(r() % 16)); };
    g[0x64] = [area](M& m, Random& r) {
        m.pos(static_cast<uint16_t>(100 + r() % 5), 100, static_cast<uint8_t>(r() % 16));
        area(m, r);
    };
    g[0x4B] = [area](M& m, Random& r) {
        m.pos(100, 100, 7).u8(static_cast<uint8_t>(r() % 16));
        area(m, r);
    };
    for (uint8_t op = 0x65; op <= 0x68; ++op)
        g[op] = [area](M& m, Random& r) { area(m, r); };
    g[0xBE] = g[0x65];
    g[0xBF] = g[0x65];
    g[0x69] = [tile](M& m, Random& r) {
        m.pos(100, 100, 7);
        tile(m, r);
    };
    g[0x6A] = [](M& m, Random& r) { m.pos(100, 100, 7).u8(255).item(items::Coin, static_cast<int>(r() % 5)); };
    g[0x6B] = [](M& m, Random&) { m.pos(100, 100, 7).u8(0).item(items::Gold, 3); };
    g[0x6C] = [](M& m, Random& r) { m.pos(100, 100, 7).u8(static_cast<uint8_t>(r() % 3)); };
    // The target x is 99, 100 or 101, around the x of 100 where the test places the creature, so
    // the move goes to either side or to that same column.
    g[0x6D] = [](M& m, Random& r) { m.u16(0xFFFF).u32(RatId).pos(static_cast<uint16_t>(99 + r() % 3), 100, 7); };
    g[0x82] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r())).u8(215); };
    g[0xDD] = [](M& m, Random& r) { m.u8(static_cast<uint8_t>(r() % 2)).pos(1, 1, 7).u8(1).str("mark").u8(1); };
    g[0x8B] = [](M& m, Random& r) {
        m.u32(RatId).u8(static_cast<uint8_t>(r() % 16)).u8(1).u8(1).u8(1).u16(1);
    };
    g[0x8E] = [](M& m, Random& r) {
        OutfitSpec o;
        o.lookType = static_cast<uint16_t>(r() % 20);
        m.u32(RatId).outfit(o);
    };
    g[0x3C] = [](M& m, Random& r) {
        m.u32(RatId).u16(static_cast<uint16_t>(r() % 3)).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).str("");
    };
    // The count byte agrees with the ids behind it and can be 0. Since the ids are all the same,
    // longer lists also try duplicates.
    g[0x87] = [](M& m, Random& r) {
        const uint8_t n = static_cast<uint8_t>(r() % 12);
        m.u8(n);
        for (int i = 0; i < n; ++i)
            m.u32(RatId);
    };
    return g;
}

// The argument drawn here is 0 to 3. It is drawn before mutateBytes starts to use the same
// generator, so the one seed fixes both the number and the changes.
void mutate(Bytes& input, Random& random)
{
    testsupport::mutateBytes(input, random, static_cast<int>(random() % 4), 6);
}

class ParserFuzz : public ParserTest
{
};

// Parser, map and creatures carry over from one iteration to the next, so later messages also meet
// the state that earlier broken ones left. Single results are not checked inside the loop; a
// message that breaks something has to show as a crash, a sanitizer report or a failure of the
// final parse.
TEST_F(ParserFuzz, MutatedMessagesOfEveryOpcodeFailCleanly)
{
    const auto gens = generators();
    std::vector<uint8_t> opcodes;
    // The counter is an int because a uint8_t would wrap to 0 and never end the loop if the last
    // opcode were 255.
    for (int op = OpcodeTable::FirstOpcode; op <= OpcodeTable::LastOpcode; ++op) {
        if (OpcodeTable::game().isHandled(op))
            opcodes.push_back(static_cast<uint8_t>(op));
    }
    // An empty list would make the modulo that picks an opcode divide by zero.
    ASSERT_FALSE(opcodes.empty());

    // The time budget can only cut the sequence of inputs short; it does not change the inputs
    // before the cut.
    Random random(0x5EED1234);
    const auto start = std::chrono::steady_clock::now();
    // The logger is shared with the other tests, so its level is put back after the loop. The loop
    // holds no ASSERT, which would leave the test before that.
    const Fw::LogLevel previousLevel = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal); // thousands of expected error lines
    int iterations = 0;
    for (; iterations < Iterations && std::chrono::steady_clock::now() - start < TimeBudget; ++iterations) {
        std::vector<size_t> features;
        for (size_t f = 0; f < Game::FeatureCount; ++f) {
            // Each feature is on in about a quarter of the iterations, except 63, which stays off.
            // The draw comes first in the condition, so leaving 63 out does not shift the random
            // sequence.
            if (random() % 4 == 0 && f != 63)
                features.push_back(f);
        }
        configure(Versions[random() % std::size(Versions)], features);
        protocol()->setGameInitialized(random() % 2 == 0);
        protocol()->setMapKnown(random() % 2 == 0);
        g_map.setAwareRange({static_cast<uint8_t>(random() % 3), 1, 1, static_cast<uint8_t>(random() % 3)});
        // An earlier message may have removed the creature, so it is placed again only when the
        // lookup finds none.
        if (!g_map.getCreatureById(RatId))
            placeCreature(std::make_shared<Monster>(), RatId, Position(100, 100, 7));

        // One to four messages in one, then mutations.
        M m;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            const uint8_t opcode = opcodes[random() % opcodes.size()];
            m.u8(opcode);
            if (const auto it = gens.find(opcode); it != gens.end()) {
                it->second(m, random);
            } else {
                // Zero to 23 random bytes, so an opcode without a generator also gets an empty
                // body at times.
                const int n = static_cast<int>(random() % 24);
                for (int b = 0; b < n; ++b)
                    m.u8(static_cast<uint8_t>(random()));
            }
        }
        Bytes bytes = m.bytes();
        mutate(bytes, random);
        parse(bytes, random() % 2 == 0);
        // Emptied each time so that the list cannot grow over the whole run.
        protocol()->sent.clear();
    }
    g_logger.setLevel(previousLevel);
    // Guards against a run that passes only because the time budget ended it after a handful of
    // messages.
    EXPECT_GT(iterations, 100);
    // The parser state still works afterwards.
    configure(860);
    const ParseResult result = parse(M().u8(0xEF).u8(1).u8(2));
    EXPECT_TRUE(exactlyConsumed(result, 0xEF));
}

} // namespace
