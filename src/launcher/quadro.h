#pragma once
// One frame of the splash animation: where the window stands while it shows, and
// the rectangle of the canvas it changes with its zlib-compressed XOR data, which
// points into the loaded file.
#include <cstdint>

struct Quadro
{
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    const uint8_t* dados = nullptr;
    uint32_t tamanho = 0;
};
