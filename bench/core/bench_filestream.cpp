// Reading a cached 50 MB stream the ways the loaders do, against a plain memcpy of
// the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../scratchfolder.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"

namespace {

// Decimal megabytes, so not a multiple of every chunk size: chunks of 16 fit exactly 3,125,000
// times, while 4096 fits 12,207 times and leaves 128 bytes over.
constexpr size_t StreamBytes = 50u * 1000u * 1000u;

// One real file in a temporary directory, mounted and read into memory once.
class CachedFile
{
public:
    CachedFile()
    {
        std::vector<char> bytes(StreamBytes);
        // The low byte of i * 131 + 7, so the data starts 7, 138, 13 and repeats every 256 bytes.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131u + 7u);
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before openFile looks for it below.
        std::ofstream(m_dir / "data.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        g_resources.init(nullptr);
        g_resources.addSearchPath(m_dir.path().string());
        m_stream = g_resources.openFile("/data.bin");
        m_stream->cache();
    }
    ~CachedFile()
    {
        // The stream is let go before the resource manager that opened it is terminated. The
        // folder is declared before the stream, so it is the last member to be destroyed.
        m_stream.reset();
        g_resources.terminate();
    }

    FileStream& stream() { return *m_stream; }

private:
    benchfiles::ScratchFolder m_dir;
    FileStreamPtr m_stream;
};

CachedFile& cachedFile()
{
    // Built by the first benchmark that asks, before its timed loop starts, and shared by all of
    // them. The read position is shared as well, which is why each reading benchmark seeks to 0 at
    // the start of a pass.
    static CachedFile file;
    return file;
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t chunk = static_cast<size_t>(state.range(0));
    const auto& source = cachedFile().stream().buffer();
    std::vector<uint8_t> destination(chunk);
    for (auto _ : state) {
        // Copies whole chunks only; a shorter tail is left out, and the byte count below rounds
        // down to match.
        for (size_t offset = 0; offset + chunk <= source.size(); offset += chunk) {
            std::memcpy(destination.data(), source.data() + offset, chunk);
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size() / chunk * chunk));
}

void BM_FileStreamRead(benchmark::State& state)
{
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    FileStream& stream = cachedFile().stream();
    std::vector<uint8_t> destination(chunk);
    for (auto _ : state) {
        stream.seek(0);
        // Ends at the first read that does not return a full chunk. That last call is timed but
        // adds no bytes to the total, which counts full chunks only.
        while (stream.read(destination.data(), 1, chunk) == chunk) {
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size() / chunk * chunk));
}

void BM_FileStreamGetU8(benchmark::State& state)
{
    FileStream& stream = cachedFile().stream();
    const uint64_t count = stream.size();
    for (auto _ : state) {
        stream.seek(0);
        // Unsigned, so the sum may wrap without harm; it exists to keep the reads from being
        // optimised away.
        uint32_t sum = 0;
        for (uint64_t i = 0; i < count; ++i)
            sum += stream.getU8();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

void BM_FileStreamGetU32(benchmark::State& state)
{
    FileStream& stream = cachedFile().stream();
    // Whole 32-bit values only: 50,000,000 bytes give 12,500,000 reads.
    const uint64_t count = stream.size() / 4;
    for (auto _ : state) {
        stream.seek(0);
        uint32_t sum = 0;
        for (uint64_t i = 0; i < count; ++i)
            sum += stream.getU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count * 4));
}

} // namespace

// Chunk sizes of a sprite (32x32 RGBA = 4096 bytes) and of small fields.
BENCHMARK(BM_Memcpy)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamRead)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamGetU8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamGetU32)->Unit(benchmark::kMillisecond);
