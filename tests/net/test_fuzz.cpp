// Bounded fuzzing of the receive path: random inputs and mutations of valid frames
// from a fixed seed, so every run tries the same inputs. Meant to run under the
// sanitizer build, where any out-of-bounds access or undefined behaviour fails it.
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "fuzzreceive.h"
#include "netfixtures.h"
#include "wireformat.h"

namespace {

using wire::Bytes;

constexpr int Iterations = 200000;
const wire::Key FuzzKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

// A valid input: the selector byte, then a few frames in its format, some compressed.
Bytes validInput(std::mt19937_64& random)
{
    const uint8_t selector = static_cast<uint8_t>(random());
    const auto config = nettest::fuzzConfig(selector);
    wire::Format format;
    format.block = config.version >= 1405;
    format.xtea = config.xtea;
    format.key = FuzzKey;
    format.word = config.sequenced ? wire::Word::Sequence : config.checksum ? wire::Word::Checksum : wire::Word::None;

    Bytes input{selector};
    wire::DeflateStream stream;
    const bool syncFlush = random() % 2 == 0;
    const int frames = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < frames; ++i) {
        Bytes payload(1 + random() % (random() % 8 == 0 ? 3000 : 40));
        for (auto& b : payload)
            b = static_cast<uint8_t>(random() % 16 == 0 ? random() : random() % 4);
        bool compressed = false;
        // Block framing leaves the padding in place without XTEA, so only the
        // encrypted block form carries compressed messages.
        if (config.sequenced && (!format.block || format.xtea) && random() % 3 == 0) {
            payload = syncFlush ? stream.next(payload) : wire::deflateWhole(payload);
            compressed = true;
        }
        const Bytes frame = wire::frame(payload, format, static_cast<uint32_t>(i), compressed);
        input.insert(input.end(), frame.begin(), frame.end());
    }
    return input;
}

void mutate(Bytes& input, std::mt19937_64& random)
{
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = random() % input.size();
        switch (random() % 7) {
        case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: input[at] = static_cast<uint8_t>(random()); break;
        case 2: input.resize(at + 1); break;
        case 3: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        case 4: input.erase(input.begin() + static_cast<long>(at)); break;
        case 5: // an extreme size field somewhere
            if (at + 1 < input.size()) {
                const uint16_t value = random() % 2 ? 0xFFFF : static_cast<uint16_t>(random() % 16);
                input[at] = static_cast<uint8_t>(value);
                input[at + 1] = static_cast<uint8_t>(value >> 8);
            }
            break;
        default: { // repeat a piece
            const size_t length = std::min<size_t>(input.size() - at, random() % 64);
            Bytes piece(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + length));
            input.insert(input.end(), piece.begin(), piece.end());
        }
        }
    }
}

TEST(FuzzReceivePath, RandomAndMutatedInputs)
{
    nettest::VersionScope version(1100);
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal); // every bad frame logs; keep the output readable

    std::mt19937_64 random(0x5eed1234);
    std::vector<Bytes> corpus;
    for (int i = 0; i < 400; ++i)
        corpus.push_back(validInput(random));
    // Unmutated, every corpus entry decodes (block framing needs the 4-byte word).
    for (const auto& input : corpus) {
        const auto config = nettest::fuzzConfig(input[0]);
        const bool defined = config.version < 1405 || config.checksum || config.sequenced;
        const size_t delivered = nettest::fuzzReceivePath(input.data(), input.size());
        if (defined) {
            ASSERT_GE(delivered, 1u) << "selector " << int(input[0]);
        }
    }

    for (int i = 0; i < Iterations; ++i) {
        Bytes input;
        if (i % 4 == 0) {
            input.resize(random() % 300);
            for (auto& b : input)
                b = static_cast<uint8_t>(random());
        } else {
            input = corpus[random() % corpus.size()];
            mutate(input, random);
        }
        nettest::fuzzReceivePath(input.data(), input.size());
    }
    g_logger.setLevel(level);
    SUCCEED();
}

// The edges that random inputs rarely reach, fed through the same function.
TEST(FuzzReceivePath, HandPickedEdges)
{
    nettest::VersionScope version(1100);
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal);
    const auto feed = [](Bytes input) { nettest::fuzzReceivePath(input.data(), input.size()); };
    // Classic framing, no switches: a frame that fills the whole buffer behind the header.
    Bytes whole{0x00, 0xF8, 0xFF};
    whole.resize(3 + 65528, 0x03);
    feed(whole);
    // The same with a sequence word saying "compressed" and a body of zero bytes.
    Bytes zeros{0x10 | 0x01, 0xFC, 0xFF, 0, 0, 0, 0x80};
    zeros.resize(3 + 65532, 0);
    feed(zeros);
    // A compressed body that ends at the buffer end, leaving no room for the flush marker.
    Bytes tail{0x10, 0xF8, 0xFF, 0, 0, 0, 0x80};
    tail.resize(3 + 65528, 0xFF);
    feed(tail);
    // Block framing with the largest block count that fits.
    Bytes blocks{0x10 | 0x02, 0xFE, 0x1F};
    blocks.resize(3 + 0x1FFE * 8 + 4, 0x00);
    feed(blocks);
    g_logger.setLevel(level);
    SUCCEED();
}

} // namespace
