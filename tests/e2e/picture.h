#pragma once
// A PNG the client wrote (a screenshot), read back as RGBA rows for the tests to
// probe.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA rows, top first

    // The pixel's red, green and blue.
    std::array<int, 3> at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    // The pixel's colour as 0xRRGGBB.
    uint32_t rgb(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
    }
    // Pixels of the region (corners included) that pass the test.
    template<typename F>
    int count(int x1, int y1, int x2, int y2, F test) const
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

// False when the file is missing or not a PNG.
bool readPng(const std::string& path, Picture& picture);
