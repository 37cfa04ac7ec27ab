// Vorbis decoding through SoundFile::read in stream-sized refills against plain
// ov_read on the same in-memory file, and one poll of the sound manager with 64
// playing sources and 8 streams against a hand-written loop of the same OpenAL
// queries. Each pair also runs as one benchmark reporting the ratio of the two.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "sound/oggsoundfile.h"
#include "sound/soundmanager.h"
#include "sound/streamsoundsource.h"
#include "../scratchfolder.h"
#include "soundbench.h"
#include "support/oggwriter.h"

namespace {

using soundbench::reportRatio;

// Encoded on the first call and kept until the program ends, so both decoders read the same bytes
// and may hold pointers into them.
const std::string& oggData()
{
    // Ten seconds of stereo noise at 44.1 kHz: many pages, real decoding work.
    static const std::string data = testsupport::encodeOgg(2, 44100, testsupport::noiseSamples(2, 441000));
    return data;
}

// Both decoders request this many bytes a call, so the ratio does not come from different request
// sizes. The buffers passed as `out` must hold at least this much.
constexpr int32_t Refill = StreamSoundSource::StreamFragmentSize;

// Decodes the whole file once and returns the bytes produced. The stream and decoder are built
// anew each call, so opening the file is timed here just as it is in decodeWithOvRead.
int64_t decodeWithSoundFile(std::vector<char>& out)
{
    auto stream = std::make_shared<FileStream>("bench.ogg", oggData());
    OggSoundFile file(stream);
    if (!file.prepare())
        std::abort();
    int64_t total = 0;
    // Each refill overwrites the last one in `out`; a result of zero or less ends the loop.
    for (int32_t got; (got = file.read(out.data(), Refill)) > 0;)
        total += got;
    return total;
}

// A read cursor over bytes it does not own. `position` stays between 0 and the data's size, which
// the unsigned subtraction in the read callback relies on.
struct Memory
{
    const std::string* data;
    size_t position = 0;
};

int64_t decodeWithOvRead(std::vector<char>& out)
{
    Memory memory{&oggData()};
    const ov_callbacks callbacks = {
        [](void* dst, size_t size, size_t count, void* src) -> size_t {
            auto* m = static_cast<Memory*>(src);
            // Counts whole items, as fread does: with size 1, count 4096 and 10 bytes left it
            // gives 10. At the end it gives 0, which vorbisfile takes as end of file.
            const size_t n = std::min(count, (m->data->size() - m->position) / size);
            std::memcpy(dst, m->data->data() + m->position, n * size);
            m->position += n * size;
            return n;
        },
        [](void* src, ogg_int64_t offset, int origin) -> int {
            auto* m = static_cast<Memory*>(src);
            // An origin other than SEEK_SET or SEEK_CUR counts from the end: for 1000 bytes,
            // offset -100 gives target 900.
            const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? int64_t(m->position) : int64_t(m->data->size());
            const int64_t target = base + offset;
            // A target equal to the size is allowed, since vorbisfile seeks to the very end to
            // learn the length.
            if (target < 0 || target > int64_t(m->data->size()))
                return -1;
            m->position = size_t(target);
            return 0;
        },
        [](void*) -> int { return 0; },
        [](void* src) -> long { return long(static_cast<Memory*>(src)->position); },
    };
    OggVorbis_File vf;
    // `vf` keeps the pointer to `memory`, which therefore has to outlive it. The null pointer and
    // 0 say that no bytes were read beforehand.
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0)
        std::abort();
    int64_t total = 0;
    int bitstream = 0;
    // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples. One call may return
    // far fewer bytes than Refill, so the loop runs until nothing is left.
    for (long got; (got = ov_read(&vf, out.data(), Refill, 0, 2, 1, &bitstream)) > 0;)
        total += got;
    // Frees the decoder's state and calls the close callback, which does nothing because the bytes
    // belong to oggData.
    ov_clear(&vf);
    return total;
}

void BM_DecodeSoundFileRead(benchmark::State& state)
{
    std::vector<char> out(Refill);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeWithSoundFile(out));
}
BENCHMARK(BM_DecodeSoundFileRead)->Unit(benchmark::kMillisecond);

void BM_DecodeOvRead(benchmark::State& state)
{
    std::vector<char> out(Refill);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeWithOvRead(out));
}
BENCHMARK(BM_DecodeOvRead)->Unit(benchmark::kMillisecond);

void BM_DecodeRatio(benchmark::State& state)
{
    std::vector<char> out(Refill);
    reportRatio(state, [&] { benchmark::DoNotOptimize(decodeWithSoundFile(out)); },
                [&] { benchmark::DoNotOptimize(decodeWithOvRead(out)); });
}
BENCHMARK(BM_DecodeRatio)->Unit(benchmark::kMillisecond);

// g_sounds with 64 looping whole-buffer sources and 8 looping streams, all playing.
class PollScene
{
public:
    PollScene()
    {
        const std::string shortTone = testsupport::toneOgg(1, 44100, 44100);
        const std::string longTone = testsupport::toneOgg(2, 44100, 44100 * 4 * 3);
        m_dir.write("short.ogg", shortTone);
        m_dir.write("long.ogg", longTone);
        g_resources.init(nullptr);
        g_resources.addSearchPath(m_dir.path().string(), false);
        g_sounds.init();
        g_sounds.setAudioEnabled(true); // a scene before this one shut the manager down
        g_sounds.preload("/short.ogg");
        for (int i = 0; i < 64; ++i)
            g_sounds.play("/short.ogg")->setLooping(true);
        for (int i = 0; i < 8; ++i)
            g_sounds.play("/long.ogg")->setLooping(true);
        // Work queued on the pool ends here, so it does not run into the measured polls.
        g_threadPool->waitForTasks();
        poll();
        // handLoop tells the two kinds apart by index alone, so the ids have to come in starting
        // order: 0 to 63 the short sounds, 64 to 71 the long ones.
        for (const auto& source : g_sounds.getSources())
            m_ids.push_back(source->getSourceId());
    }
    ~PollScene()
    {
        g_sounds.terminate();
        g_resources.terminate();
    }

    // Moves the test clock on by one PollInterval first, so polls called back to back still see a
    // full interval between them. The factor 1000 turns milliseconds into microseconds.
    void poll()
    {
        g_clock.setMicrosForTesting((g_clock.millis() + SoundManager::PollInterval) * 1000);
        g_sounds.poll();
    }

    // The OpenAL queries of one poll, written out by hand.
    void handLoop()
    {
        // OpenAL source queries act on the current context, so it is set before the loop.
        alcMakeContextCurrent(g_sounds.getContext());
        for (size_t i = 0; i < m_ids.size(); ++i) {
            ALint value = 0;
            // A stream also needs its count of processed buffers, which tells when to refill; a
            // whole-buffer source needs only its state. That makes 64 + 8 * 2 = 80 queries a pass.
            if (i >= 64) {
                alGetSourcei(m_ids[i], AL_BUFFERS_PROCESSED, &value);
                alGetSourcei(m_ids[i], AL_SOURCE_STATE, &value);
            } else {
                alGetSourcei(m_ids[i], AL_SOURCE_STATE, &value);
            }
            benchmark::DoNotOptimize(value);
        }
        alcProcessContext(g_sounds.getContext());
    }

    size_t sourceCount() const { return g_sounds.getSources().size(); }

private:
    benchfiles::ScratchFolder m_dir;
    std::vector<ALuint> m_ids;
};

void BM_PollSources(benchmark::State& state)
{
    PollScene scene;
    for (auto _ : state)
        scene.poll();
    // Read after the timed loop, so the counter shows how many sources remained: 72 if none was
    // dropped.
    state.counters["sources"] = static_cast<double>(scene.sourceCount());
}
BENCHMARK(BM_PollSources);

void BM_PollHandLoop(benchmark::State& state)
{
    PollScene scene;
    for (auto _ : state)
        scene.handLoop();
}
BENCHMARK(BM_PollHandLoop);

// Both bodies share one scene. The hand loop only queries the sources, so running it between polls
// leaves their playback as it was.
void BM_PollRatio(benchmark::State& state)
{
    PollScene scene;
    reportRatio(state, [&] { scene.poll(); }, [&] { scene.handLoop(); });
    state.counters["sources"] = static_cast<double>(scene.sourceCount());
}
BENCHMARK(BM_PollRatio);

} // namespace
