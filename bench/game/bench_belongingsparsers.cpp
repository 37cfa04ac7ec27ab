// The counted inventory (0xF5) of 10,000 entries and market pages (0xF9) of 10,000
// offers in all, each against memcpy of the same bytes; the scripts' events go to
// a recording table. A message holds at most 64 KiB, so the offers come as four
// pages of 2,500.
#include <vector>

#include "parserbench.h"

namespace {

using namespace benchparser;

constexpr uint16_t FirstItem = 100;
constexpr uint16_t ItemTypes = 400;

// A client at version 1100 (protocol 1500) with a recording table for the events.
struct Session : World
{
    Session() : World(1600, 1100, 1500)
    {
        addItemTypes(FirstItem, ItemTypes);
        addLocalPlayer();
        recordEvents({"updateInventoryItems", "onMarketReadOffer", "onMarketBrowse"});
    }
};

// 10,000 entries over 400 item types, amounts in all three lengths.
Bytes countedInventory()
{
    Writer m;
    m.u8(0xF5).u16(10000);
    for (uint32_t i = 0; i < 10000; ++i) {
        m.u16(FirstItem + i % ItemTypes).u8(0);
        switch (i % 3) {
        case 0:
            m.u8(i % 0x40);
            break;
        case 1:
            m.u8(0x40 + (i % 0x40)).u8(i & 0xFF);
            break;
        default:
            m.u8(0x80).u8(1).u8(i >> 8).u8(i & 0xFF);
        }
    }
    return m.data;
}

// Own offers (each with its item id), 2,500 in each of four pages.
std::vector<Bytes> marketPages()
{
    std::vector<Bytes> pages;
    for (int page = 0; page < 4; ++page) {
        Writer m;
        m.u8(0xF9).u16(0xFFFE).u32(1250);
        for (int list = 0; list < 2; ++list) {
            if (list == 1)
                m.u32(1250);
            for (uint32_t i = 0; i < 1250; ++i)
                m.u32(1700000000 + i).u16(i).u16(FirstItem + i % ItemTypes).u16(1 + i % 100).u32(1000 + i);
        }
        pages.push_back(m.data);
    }
    return pages;
}

void parse(benchmark::State& state, const std::vector<Bytes>& messages)
{
    Session session;
    parseLoop(state, session, messages);
}

void BM_CountedInventory10000(benchmark::State& state) { parse(state, {countedInventory()}); }
BENCHMARK(BM_CountedInventory10000)->Unit(benchmark::kMicrosecond);

void BM_CountedInventory10000_Memcpy(benchmark::State& state) { memcpyLoop(state, {countedInventory()}); }
BENCHMARK(BM_CountedInventory10000_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_MarketBrowse10000(benchmark::State& state) { parse(state, marketPages()); }
BENCHMARK(BM_MarketBrowse10000)->Unit(benchmark::kMicrosecond);

void BM_MarketBrowse10000_Memcpy(benchmark::State& state) { memcpyLoop(state, marketPages()); }
BENCHMARK(BM_MarketBrowse10000_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace
