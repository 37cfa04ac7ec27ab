// An offence-statistics page (0xDA type 13, every list full, client version 1521),
// a charms list of 255 charms (0xD8) and a burst of 100 party-analyzer messages of
// 10 members each (0x2B, all but the first throttled), each against memcpy of the
// same bytes; the scripts' events go to a recording table.
#include <string>
#include <vector>

#include "parserbench.h"

namespace {

using namespace benchparser;

// The version decides which message layout the client reads, so each benchmark passes the one its
// bytes were written for.
struct Session : World
{
    explicit Session(uint16_t version) : World(1600, version)
    {
        // A fixed clock: the burst's first message raises, the rest are throttled.
        protocol->setPartyAnalyzerClock([] { return int64_t{1} << 40; });
        recordEvents({"onCyclopediaCharacterOffenceStats", "onUpdateBestiaryCharmsData", "onPartyAnalyzer"});
    }
};

// The fields go out in exactly the order they are read. A list's count stands just before its
// entries, often at the end of the preceding chain, and has to change together with the loop bound
// below it.
Bytes offencePage()
{
    Writer m;
    m.u8(0xDA).u8(13).u8(0);
    // These 27 values and the 7 after them carry no count, so their number is a fixed part of the
    // layout.
    for (uint32_t i = 0; i < 27; ++i)
        m.dbl(2, i);
    for (uint32_t i = 0; i < 7; ++i)
        m.u16(i);
    m.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(7).u16(8).u16(9).u8(10).dbl(2, 11).u8(12);
    m.u8(10);
    for (uint32_t i = 0; i < 10; ++i)
        m.u8(i).dbl(2, i);
    // The count of this list takes two bytes, unlike the one-byte counts of the others.
    m.dbl(2, 1).u16(20);
    for (uint32_t i = 0; i < 20; ++i)
        m.str("Dragon Lord " + std::to_string(i)).dbl(2, i);
    m.u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(2, i);
    m.dbl(2, 2).dbl(2, 3).u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(2, i);
    m.dbl(2, 4).dbl(2, 5).u16(1).u16(2).u16(3).u16(4);
    // Three lists of the same shape follow one another, each with its own count.
    for (int list = 0; list < 3; ++list) {
        m.u8(10);
        for (uint32_t i = 0; i < 10; ++i)
            m.u8(i).dbl(2, i).dbl(2, i + 1);
    }
    m.dbl(2, 6).dbl(2, 7).dbl(2, 8).u8(8);
    for (uint32_t i = 0; i < 8; ++i)
        m.u8(i).dbl(2, i);
    return m.data;
}

Bytes charmsList()
{
    Writer m;
    // 255 is the largest number of charms a one-byte count can hold.
    m.u8(0xD8).u64(1ull << 40).u8(255);
    for (uint32_t i = 0; i < 255; ++i) {
        m.u8(i).u8(i % 4).u8(i % 2);
        // The two extra fields follow only when the byte before them is 1. That holds for 127
        // charms, which take 9 bytes each; the other 128 take 3.
        if (i % 2)
            m.u16(i).u32(1000 + i);
    }
    m.u8(3).u16(500);
    for (uint32_t i = 0; i < 500; ++i)
        m.u32(i);
    return m.data;
}

// All 100 messages have the same bytes, so only the throttling makes them differ in cost.
std::vector<Bytes> partyBurst()
{
    std::vector<Bytes> messages;
    for (int n = 0; n < 100; ++n) {
        Writer m;
        m.u8(0x2B).u32(1).u32(2).u8(3).u8(10);
        for (uint32_t i = 0; i < 10; ++i)
            m.u32(0x10000000 + i).u8(i % 2).u64(1ull << 33).u64(i).u64(1ull << 34).u64(i * 7);
        m.u8(1).u8(10);
        // The names come in a second list and use the same ids as the member values above.
        for (uint32_t i = 0; i < 10; ++i)
            m.u32(0x10000000 + i).str("Member " + std::to_string(i));
        messages.push_back(m.data);
    }
    return messages;
}

// The session is set up before parseLoop starts.
void parse(benchmark::State& state, uint16_t version, const std::vector<Bytes>& messages)
{
    Session session(version);
    parseLoop(state, session, messages);
}

void BM_OffenceStatsPage(benchmark::State& state) { parse(state, 1521, {offencePage()}); }
BENCHMARK(BM_OffenceStatsPage)->Unit(benchmark::kMicrosecond);

// Calls the same builder as the parsing benchmark, so both work on equal bytes.
void BM_OffenceStatsPage_Memcpy(benchmark::State& state) { memcpyLoop(state, {offencePage()}); }
BENCHMARK(BM_OffenceStatsPage_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_CharmsList255(benchmark::State& state) { parse(state, 1410, {charmsList()}); }
BENCHMARK(BM_CharmsList255)->Unit(benchmark::kMicrosecond);

void BM_CharmsList255_Memcpy(benchmark::State& state) { memcpyLoop(state, {charmsList()}); }
BENCHMARK(BM_CharmsList255_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_PartyAnalyzerBurst100x10(benchmark::State& state) { parse(state, 1400, partyBurst()); }
BENCHMARK(BM_PartyAnalyzerBurst100x10)->Unit(benchmark::kMicrosecond);

void BM_PartyAnalyzerBurst100x10_Memcpy(benchmark::State& state) { memcpyLoop(state, partyBurst()); }
BENCHMARK(BM_PartyAnalyzerBurst100x10_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
