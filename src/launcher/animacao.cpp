/*
 * Loads a splash animation and draws its frames onto a canvas in memory. carregar reads the file
 * and hands the bytes to validar, which stores the result only when its checks have passed, so a
 * failed load leaves an earlier animation in place. After that criarTela must make the canvas
 * before aplicar can draw the entries of quadros() one after another. Whether a frame's data
 * inflates properly is found out only in aplicar.
 */
#include "launcher/animacao.h"

#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Only stb_image's zlib decoder is used; it is compiled here, static, so that it
// cannot meet another copy in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool Animacao::carregar(const std::string& caminho)
{
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    // Asked of the open descriptor, so size and type belong to the very file that is read. The
    // size limit also bounds the allocation below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !tamanhoAceito(static_cast<uint64_t>(info.st_size))) {
        ::close(fd);
        return false;
    }
    const size_t tamanho = static_cast<size_t>(info.st_size);
    std::vector<uint8_t> arquivo;
    try {
        arquivo.resize(tamanho);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    size_t lidos = 0;
    while (lidos < tamanho) {
        const size_t pedido = std::min(ReadChunk, tamanho - lidos);
        const ssize_t n = ::read(fd, arquivo.data() + lidos, pedido);
        // End of file and read errors both stop the loop; the length test below turns either into
        // a failure.
        if (n <= 0)
            break;
        lidos += static_cast<size_t>(n);
    }
    ::close(fd);
    if (lidos != tamanho)
        return false;
    return validar(std::move(arquivo));
}

bool Animacao::validar(std::vector<uint8_t> arquivo)
{
    const size_t tamanho = arquivo.size();
    if (!tamanhoAceito(tamanho))
        return false;
    const uint8_t* p = arquivo.data();
    if (std::memcmp(p, "BRVA", 4) != 0)
        return false;
    if (static_cast<int32_t>(u32(p + 4)) != 1)
        return false;
    const int W = u16(p + 8);
    const int H = u16(p + 10);
    const int fps = u16(p + 12);
    const int N = u16(p + 14);
    const uint32_t S = u32(p + 16);
    if (W < 1 || W > MaxSide || H < 1 || H > MaxSide || fps < 1 || fps > MaxFps || N < 1)
        return false;

    std::vector<Quadro> quadros;
    quadros.reserve(static_cast<size_t>(N));
    size_t pos = HeaderSize;
    for (int i = 0; i < N; ++i) {
        // pos never exceeds tamanho, so the subtraction cannot wrap: it starts at 20, and the
        // smallest accepted file has 24 bytes. With 60 bytes and pos 20 the record fits, pos
        // becomes 36, and data longer than 24 bytes is refused.
        if (tamanho - pos < RecordSize)
            return false;
        const uint8_t* r = p + pos;
        Quadro q;
        q.dx = s16(r);
        q.dy = s16(r + 2);
        q.x = u16(r + 4);
        q.y = u16(r + 6);
        q.w = u16(r + 8);
        q.h = u16(r + 10);
        q.tamanho = u32(r + 12);
        pos += RecordSize;
        if (q.tamanho > tamanho - pos)
            return false;
        // aplicar draws without checking bounds and relies on this test: with W = 100, a rectangle
        // at x = 90 with w = 20 ends at 110 and is refused.
        if (q.x + q.w > W || q.y + q.h > H)
            return false;
        q.dados = p + pos;
        pos += q.tamanho;
        quadros.push_back(q);
    }

    // A sound longer than what is left leaves the animation silent.
    const uint8_t* wav = nullptr;
    size_t wavSize = 0;
    if (S != 0 && S <= tamanho - pos) {
        wav = p + pos;
        wavSize = S;
    }

    // The frames point into the vector's buffer, which moving keeps in place.
    m_arq = std::move(arquivo);
    m_quadros = std::move(quadros);
    m_W = W;
    m_H = H;
    m_fps = fps;
    m_wav = wav;
    m_wavSize = wavSize;
    return true;
}

bool Animacao::criarTela()
{
    try {
        // All zero is the state the first frame is a difference to, so calling this again allows a
        // restart from the first frame. Before a file is loaded the size is 0 and the result is
        // false.
        m_pixels.assign(size_t(m_W) * size_t(m_H) * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !m_pixels.empty();
}

bool Animacao::aplicar(const Quadro& quadro)
{
    if (quadro.w == 0 || quadro.h == 0 || quadro.tamanho == 0)
        return true;
    if (m_pixels.size() != size_t(m_W) * size_t(m_H) * 4)
        return false;
    const size_t n = size_t(quadro.w) * size_t(quadro.h) * 4;
    if (m_buf.size() < n) {
        try {
            m_buf.resize(n, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The decoder reports sizes as int; a rectangle of 4000 x 4000 pixels fits.
    const int produzidos = stbi_zlib_decode_buffer(reinterpret_cast<char*>(m_buf.data()), static_cast<int>(n),
                                                   reinterpret_cast<const char*>(quadro.dados),
                                                   static_cast<int>(quadro.tamanho));
    // The decoder gives -1 on bad data or when the output does not fit; a result that is too short
    // is caught by the comparison with n.
    if (produzidos < 0 || static_cast<size_t>(produzidos) != n)
        return false;

    const size_t linha = size_t(quadro.w) * 4;
    for (int r = 0; r < quadro.h; ++r) {
        // For W = 100, x = 10, y = 2 and r = 1 the row starts at byte (3 * 100 + 10) * 4 = 1240.
        uint8_t* destino = m_pixels.data() + (size_t(quadro.y + r) * size_t(m_W) + size_t(quadro.x)) * 4;
        const uint8_t* origem = m_buf.data() + size_t(r) * linha;
        for (size_t b = 0; b < linha; ++b)
            destino[b] ^= origem[b];
    }
    return true;
}
