/*
 * Finds the samples in a WAVE image and returns a pointer into it, without copying. lerWave bounds
 * the RIFF area, then walks its chunks until a data chunk follows a valid format chunk. A
 * malformed length, an unsupported format or a walk that finds no data gives nullopt.
 */
#include "launcher/wave.h"

#include <cstring>

namespace {
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;
} // namespace

std::optional<SomPcm> lerWave(const uint8_t* imagem, size_t tamanho)
{
    if (!imagem || tamanho < 12 || std::memcmp(imagem, "RIFF", 4) != 0 || std::memcmp(imagem + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The RIFF length counts from byte 8 and must lie within the image.
    const uint64_t riff = u32(imagem + 4);
    // The length must at least cover the WAVE tag, which puts fim at 12 or more; bytes after fim
    // are ignored.
    if (riff < 4 || riff > tamanho - 8)
        return std::nullopt;
    const size_t fim = static_cast<size_t>(8 + riff);

    bool temFormato = false;
    SomPcm som;
    int blocos = 0;
    size_t pos = 12;
    // pos never passes fim, so this unsigned subtraction cannot wrap.
    while (fim - pos >= 8) {
        const uint8_t* chunk = imagem + pos;
        const uint64_t comprimento = u32(chunk + 4);
        pos += 8;
        if (comprimento > fim - pos)
            return std::nullopt;
        const uint8_t* corpo = imagem + pos;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (comprimento < 16)
                return std::nullopt;
            uint16_t formato = u16(corpo);
            // The extensible form names its real format in the first two bytes of
            // its sub-format.
            if (formato == FormatExtensible && comprimento >= 40)
                formato = u16(corpo + 24);
            if (formato != FormatPcm)
                return std::nullopt;
            som.canais = u16(corpo + 2);
            som.taxa = static_cast<int>(u32(corpo + 4));
            blocos = u16(corpo + 12);
            som.bits = u16(corpo + 14);
            // A rate above INT32_MAX turns negative in the cast and fails here too. The block size
            // must match the samples: 2 channels of 16 bits need 4 bytes.
            if ((som.canais != 1 && som.canais != 2) || (som.bits != 8 && som.bits != 16) || som.taxa <= 0 ||
                som.taxa > 768000 || blocos != som.canais * som.bits / 8)
                return std::nullopt;
            temFormato = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without a format, blocos would still be 0 and the remainder below would divide by
            // zero.
            if (!temFormato)
                return std::nullopt;
            som.dados = corpo;
            // Drops a trailing partial frame: 10 bytes with 4-byte blocks leave 8.
            som.tamanho = static_cast<size_t>(comprimento) - static_cast<size_t>(comprimento) % size_t(blocos);
            if (som.tamanho == 0)
                return std::nullopt;
            return som;
        }
        // Chunks are padded to an even length.
        const uint64_t passo = comprimento + (comprimento & 1);
        if (passo > fim - pos)
            break;
        pos += static_cast<size_t>(passo);
    }
    return std::nullopt;
}
