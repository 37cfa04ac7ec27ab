// Applying one splash frame: inflating its zlib stream with the launcher's decoder
// and XORing it into the canvas, on a full 800 x 600 frame, against zlib's own
// uncompress of the same stream followed by a plain XOR loop. The ratio of the two
// is reported by BM_AplicarAgainstZlib (goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "launcher/animacao.h"

namespace {

constexpr int W = 800;
constexpr int H = 600;

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

// A splash-like picture: smooth gradients with a soft-edged disc, premultiplied.
std::vector<uint8_t> picture()
{
    std::vector<uint8_t> pixels(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - W / 2.0, y - H / 2.0);
            const auto alpha = uint8_t(d < 250 ? 255 : d < 290 ? 255 - (d - 250) * 6 : 0);
            uint8_t* p = &pixels[(size_t(y) * W + x) * 4];
            p[0] = uint8_t((x * 255 / W) * alpha / 255);
            p[1] = uint8_t((y * 255 / H) * alpha / 255);
            p[2] = uint8_t(((x + y) % 256) * alpha / 255);
            p[3] = alpha;
        }
    }
    return pixels;
}

struct Frame
{
    std::vector<uint8_t> stream; // zlib stream of the full-canvas XOR data
    Animacao animacao;

    Frame()
    {
        const std::vector<uint8_t> raw = picture();
        uLongf size = compressBound(uLong(raw.size()));
        stream.resize(size);
        compress2(stream.data(), &size, raw.data(), uLong(raw.size()), 9);
        stream.resize(size);
        std::vector<uint8_t> file = {'B', 'R', 'V', 'A'};
        put32(file, 1);
        put16(file, W);
        put16(file, H);
        put16(file, 30);
        put16(file, 1);
        put32(file, 0);
        for (uint16_t v : {0, 0, 0, 0, W, H})
            put16(file, v);
        put32(file, uint32_t(stream.size()));
        file.insert(file.end(), stream.begin(), stream.end());
        animacao.validar(std::move(file));
        animacao.criarTela();
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

// The baseline: zlib's uncompress into a buffer, then the XOR loop.
void zlibAndXor(const std::vector<uint8_t>& stream, std::vector<uint8_t>& buffer, std::vector<uint8_t>& canvas)
{
    uLongf size = uLongf(buffer.size());
    uncompress(buffer.data(), &size, stream.data(), uLong(stream.size()));
    for (size_t i = 0; i < size; ++i)
        canvas[i] ^= buffer[i];
}

void BM_Aplicar(benchmark::State& state)
{
    Frame& f = frame();
    const Quadro& quadro = f.animacao.quadros()[0];
    for (auto _ : state) {
        if (!f.animacao.aplicar(quadro))
            state.SkipWithError("frame not applied");
        benchmark::DoNotOptimize(f.animacao.pixels());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
    state.counters["stream bytes"] = double(f.stream.size());
}
BENCHMARK(BM_Aplicar)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressAndXor(benchmark::State& state)
{
    Frame& f = frame();
    std::vector<uint8_t> buffer(size_t(W) * H * 4), canvas(size_t(W) * H * 4);
    for (auto _ : state) {
        zlibAndXor(f.stream, buffer, canvas);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_ZlibUncompressAndXor)->Unit(benchmark::kMillisecond);

// Both in turns within one measurement: the time of aplicar over the baseline's.
void BM_AplicarAgainstZlib(benchmark::State& state)
{
    Frame& f = frame();
    const Quadro& quadro = f.animacao.quadros()[0];
    std::vector<uint8_t> buffer(size_t(W) * H * 4), canvas(size_t(W) * H * 4);
    std::chrono::nanoseconds ours{0}, theirs{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.animacao.aplicar(quadro);
        benchmark::DoNotOptimize(f.animacao.pixels());
        const auto middle = std::chrono::steady_clock::now();
        zlibAndXor(f.stream, buffer, canvas);
        benchmark::DoNotOptimize(canvas.data());
        const auto end = std::chrono::steady_clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    state.counters["ratio"] = double(ours.count()) / double(std::max<int64_t>(theirs.count(), 1));
}
BENCHMARK(BM_AplicarAgainstZlib)->Unit(benchmark::kMillisecond);

} // namespace
