/*
 * Checks the XTEA cipher, the Adler-32 checksum and the received header length of network frames.
 * The cipher is held against a published vector and against the separate implementation in wire,
 * so a mistake shared by net's own encrypt and decrypt still shows. Each encrypted result is then
 * decrypted in place and must give the input back. The tests share no state and can run in any
 * order.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "net/framing.h"
#include "wireformat.h"

namespace {

TEST(Framing, XteaMatchesThePublishedVectorAndTheStandIn)
{
    // Published vector (key 00..0f, plain text "ABCDEFGH" as two big-endian words);
    // our blocks hold the two words little-endian.
    const net::XteaKey key{0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f};
    // "ABCD" is the word 0x41424344; stored low byte first it becomes 44 43 42 41.
    uint8_t block[8] = {0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45};
    net::xteaEncrypt(block, 8, key);
    const uint8_t expected[8] = {0xd0, 0xf3, 0x7d, 0x49, 0xb5, 0x2c, 0x61, 0x72};
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
    net::xteaDecrypt(block, 8, key);
    const uint8_t plain[8] = {0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45};
    EXPECT_EQ(0, std::memcmp(block, plain, 8));

    // Longer data: every block on its own (no chaining), as the server side does it.
    std::mt19937 random(7);
    wire::Bytes data(64);
    for (auto& b : data)
        b = static_cast<uint8_t>(random());
    // Block 1 becomes a copy of block 0 before either side encrypts, so the check for equal output
    // below can hold only without chaining.
    std::copy(data.begin(), data.begin() + 8, data.begin() + 8);
    wire::Bytes ours = data;
    net::xteaEncrypt(ours.data(), ours.size(), key);
    wire::Bytes theirs = data;
    wire::xteaEncrypt(theirs, 0, {key[0], key[1], key[2], key[3]});
    EXPECT_EQ(ours, theirs);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 8, ours.begin() + 8)) << "equal blocks encrypt alike";
    net::xteaDecrypt(ours.data(), ours.size(), key);
    EXPECT_EQ(ours, data);
}

TEST(Framing, XteaAgreesWithTheStandInForEveryLength)
{
    // Long data is processed in groups of blocks; every length must match block by block.
    const net::XteaKey key{0xdeadbeef, 0x01020304, 0xa5a5a5a5, 0x0badf00d};
    std::mt19937 random(11);
    // Zero blocks leave just the 3 odd bytes; 100 blocks make 803.
    for (size_t blocks = 0; blocks <= 100; ++blocks) {
        wire::Bytes data(blocks * 8 + 3); // a trailing partial block stays as it is
        for (auto& b : data)
            b = static_cast<uint8_t>(random());
        wire::Bytes ours = data;
        net::xteaEncrypt(ours.data(), ours.size(), key);
        wire::Bytes theirs = data;
        // The reference gets whole blocks only; the 3 bytes behind them are compared with the
        // untouched input instead.
        theirs.resize(blocks * 8);
        wire::xteaEncrypt(theirs, 0, {key[0], key[1], key[2], key[3]});
        ASSERT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin())) << blocks;
        ASSERT_TRUE(std::equal(data.end() - 3, data.end(), ours.end() - 3)) << blocks;
        net::xteaDecrypt(ours.data(), ours.size(), key);
        ASSERT_EQ(ours, data) << blocks;
    }
}

TEST(Framing, Adler32)
{
    const std::string text = "Wikipedia";
    // Low half: 1 plus the character sum 919 is 920, or 0x398. High half: the running sums 88,
    // 193, 300 and so on up to 920 add up to 4582, or 0x11E6.
    EXPECT_EQ(net::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x11E60398u);
    EXPECT_EQ(net::adler32(nullptr, 0), 1u);
}

TEST(Framing, ReceivedHeaderLengthCountsTheWordWhenEitherFlagIsOn)
{
    // The lengths follow one sum: 2 bytes, plus 4 for the word, plus 1 with block framing or 2
    // with XTEA outside it. XTEA with both word flags gives 2 + 4 + 2 = 8, so the word counts
    // once.
    const struct
    {
        bool block, xtea, checksum, sequenced;
        uint8_t length;
    } cases[] = {
        {false, false, false, false, 2}, {false, false, true, false, 6}, {false, true, false, false, 4},
        {false, true, true, false, 8},   {true, false, false, false, 3}, {true, true, true, false, 7},
        {true, true, false, false, 3},   {false, false, false, true, 6}, {false, true, false, true, 8},
        {true, false, false, true, 7},   {true, true, false, true, 7},   {false, true, true, true, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::receivedHeaderLength(c.block, c.xtea, c.checksum, c.sequenced), c.length)
            << c.block << c.xtea << c.checksum << c.sequenced;
}

} // namespace
