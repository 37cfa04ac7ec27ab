#pragma once
// A WAVE file image in memory, read for playing: the RIFF chunks are walked with
// every length checked against the bytes given, and only plain PCM of 8 or 16 bits
// in one or two channels is taken. Anything else is unusable and plays nothing.
#include <cstddef>
#include <cstdint>
#include <optional>

struct SomPcm
{
    int canais = 0;
    int bits = 0;
    int taxa = 0;
    const uint8_t* dados = nullptr; // inside the image
    size_t tamanho = 0;             // whole sample frames only
};

std::optional<SomPcm> lerWave(const uint8_t* imagem, size_t tamanho);
