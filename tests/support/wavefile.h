#pragma once
// Reads back a wave file the audio library wrote, for tests that listen to it.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

// The samples of a written wave file (16-bit PCM), interleaved.
struct WaveData
{
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
    // Root mean square of channel `channel` over frames [begin, end), 0..1.
    double rms(int channel, size_t begin, size_t end) const;
    // Strength of `frequency` Hz over frames [begin, end) of a channel (Goertzel), 0..1.
    double toneLevel(int channel, size_t begin, size_t end, double frequency) const;
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};
WaveData readWave(const std::filesystem::path& path);

} // namespace testsupport
