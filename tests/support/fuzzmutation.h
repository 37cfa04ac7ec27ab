#pragma once
// Random edits of a fuzz input, drawn from the caller's generator so a fixed seed
// tries the same inputs on every run.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// Makes up to `edits` edits (fewer once the input is empty), each at a random place
// and of a random one of the first `kinds` kinds: flip a bit, set a byte, cut the
// rest, insert a byte, erase a byte, write an extreme count or size (four bytes of
// 0x00 or 0xFF), and, as the seventh kind, repeat a piece at the end.
inline void mutateBytes(std::vector<uint8_t>& input, std::mt19937_64& random, int edits, unsigned kinds)
{
    for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = random() % input.size();
        switch (random() % kinds) {
        case 0:
            input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            input[at] = static_cast<uint8_t>(random());
            break;
        case 2:
            input.resize(at + 1);
            break;
        case 3:
            input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
            break;
        case 4:
            input.erase(input.begin() + static_cast<long>(at));
            break;
        case 5:
            for (size_t i = at; i < std::min(input.size(), at + 4); ++i)
                input[i] = random() % 2 ? 0xFF : 0x00;
            break;
        default: {
            const size_t length = std::min<size_t>(input.size() - at, random() % 64);
            std::vector<uint8_t> piece(input.begin() + static_cast<long>(at),
                                       input.begin() + static_cast<long>(at + length));
            input.insert(input.end(), piece.begin(), piece.end());
        }
        }
    }
}

} // namespace testsupport
