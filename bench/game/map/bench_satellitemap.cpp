// Decoding one 512 x 512 satellite chunk (LZMA, then BMP into RGBA) against liblzma
// alone decoding the same stream into a buffer it already has: the ratio of the two
// is the cost of the checks, the copy into an image and the BMP conversion.
#include <benchmark/benchmark.h>

#include <lzma.h>

#include "../../../tests/game/map/chunkfiles.h"
#include "game/map/satellitemap.h"
#include "graphics/image.h"

namespace {

// A 32-bit chunk with the variety of a rendered landscape: smooth gradients broken
// by a repeating pattern, so the stream is neither trivial nor incompressible.
const std::string& chunk()
{
    static const std::string file = chunkfiles::chunkFile(chunkfiles::writeBmp({}, [](int x, int y) {
        return chunkfiles::Rgba{uint8_t(x / 2 + (y % 7) * 3), uint8_t(y / 2 + (x % 5) * 4), uint8_t((x ^ y) & 0x3F),
                                255};
    }));
    return file;
}

void BM_SatelliteChunkDecode(benchmark::State& state)
{
    const std::string& file = chunk();
    for (auto _ : state) {
        const auto image = SatelliteMap::decodeBmp(SatelliteMap::decompressLzma(file));
        benchmark::DoNotOptimize(image->getPixelData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_SatelliteChunkDecode)->Unit(benchmark::kMillisecond);

void BM_LiblzmaAloneSameStream(benchmark::State& state)
{
    const std::string& file = chunk();
    std::string input = file.substr(32);
    std::string output(1 << 21, '\0');
    for (auto _ : state) {
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&stream, SatelliteMap::LzmaMemoryLimit) != LZMA_OK)
            state.SkipWithError("decoder");
        stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
        stream.avail_in = input.size();
        stream.next_out = reinterpret_cast<uint8_t*>(output.data());
        stream.avail_out = output.size();
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("decode");
        lzma_end(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_LiblzmaAloneSameStream)->Unit(benchmark::kMillisecond);

} // namespace
