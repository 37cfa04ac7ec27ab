#pragma once
// The splash animation file "zirevadi.dat" and its canvas. The file is read into
// memory whole and checked completely before anything is shown: a 20-byte header
// ("BRVA", version 1, canvas size, frame rate, frame count, sound length), the
// frame records each followed by its data, then an optional WAVE image. Frames are
// byte-wise XOR differences to the canvas left by all frames before them, so they
// are applied in file order, none skipped. All numbers are little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/quadro.h"

class Animacao
{
public:
    static constexpr size_t HeaderSize = 20;
    static constexpr size_t RecordSize = 16;
    static constexpr uint64_t MinFileSize = 24;
    static constexpr uint64_t MaxFileSize = 400000000;
    static constexpr size_t ReadChunk = 16777216;
    static constexpr int MaxSide = 4000;
    static constexpr int MaxFps = 120;

    // Whether a file of that many bytes may be an animation at all.
    static bool tamanhoAceito(uint64_t bytes) { return bytes >= MinFileSize && bytes <= MaxFileSize; }

    // Reads and checks the file; false (and nothing kept) when it is missing, of a
    // size outside the limits, short or invalid in any way.
    bool carregar(const std::string& caminho);
    // Checks the bytes of a whole file and keeps them; false (and nothing kept) on
    // the first failed check.
    bool validar(std::vector<uint8_t> arquivo);

    // Makes the canvas of W x H transparent black pixels; false when the memory
    // cannot be had.
    bool criarTela();
    // Applies one frame to the canvas: inflates its data into the scratch buffer and
    // XORs it into the rectangle. False, with the canvas unchanged, when the data
    // does not inflate to exactly w x h x 4 bytes. A frame without a rectangle or
    // without data changes nothing and succeeds.
    bool aplicar(const Quadro& quadro);

    int largura() const { return m_W; }
    int altura() const { return m_H; }
    int fps() const { return m_fps; }
    const std::vector<Quadro>& quadros() const { return m_quadros; }
    // The WAVE image inside the file, or null; its length in bytes.
    const uint8_t* som() const { return m_wav; }
    size_t tamanhoDoSom() const { return m_wavSize; }
    // Canvas pixels: rows top to bottom, 4 bytes each (blue, green, red, alpha,
    // premultiplied).
    const uint8_t* pixels() const { return m_pixels.data(); }
    uint8_t* pixels() { return m_pixels.data(); }
    size_t tamanhoDaTela() const { return m_pixels.size(); }

private:
    std::vector<uint8_t> m_arq;
    std::vector<Quadro> m_quadros;
    int m_W = 0;
    int m_H = 0;
    int m_fps = 0;
    const uint8_t* m_wav = nullptr;
    size_t m_wavSize = 0;
    std::vector<uint8_t> m_buf;
    std::vector<uint8_t> m_pixels;
};
