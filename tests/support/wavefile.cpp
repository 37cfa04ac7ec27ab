/*
 * Parses a RIFF/WAVE file into interleaved 16-bit samples and measures them per channel, either as
 * overall level or as the strength of one frequency. Both measurements scale samples to the range
 * -1 to 1 and take a half-open range of frames, cut to the length of the recording; an empty range
 * gives 0.
 */
#include "support/wavefile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

namespace {
uint32_t readLE(const std::string& data, size_t offset, int bytes)
{
    uint32_t value = 0;
    // The lowest byte comes first: 0x44 0xAC gives 0xAC44, or 44100. Without the cast to unsigned
    // char, bytes from 0x80 up could be sign-extended and spoil the higher bits.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[offset + static_cast<size_t>(i)])) << (8 * i);
    return value;
}
} // namespace

double WaveData::rms(int channel, size_t begin, size_t end) const
{
    end = std::min(end, frames());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double v = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] / 32768.0;
        sum += v * v;
    }
    // A sine of amplitude 0.5 over whole cycles gives about 0.354 here, not 0.5.
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double WaveData::toneLevel(int channel, size_t begin, size_t end, double frequency) const
{
    end = std::min(end, frames());
    if (begin >= end)
        return 0.0;
    // This is the Goertzel algorithm: a two-step recurrence that yields the power at a single
    // frequency without a full transform.
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double x = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] / 32768.0;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // The amplitude of a sine of that frequency.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - begin);
}

WaveData readWave(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WaveData wave;
    // Anything without the RIFF and WAVE tags comes back as a default WaveData instead of an
    // error.
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
        return wave;
    for (size_t offset = 12; offset + 8 <= data.size();) {
        const std::string id = data.substr(offset, 4);
        size_t size = readLE(data, offset + 4, 4);
        const size_t body = offset + 8;
        if (id == "fmt ") {
            wave.channels = static_cast<int>(readLE(data, body + 2, 2));
            wave.rate = static_cast<int>(readLE(data, body + 4, 4));
        } else if (id == "data") {
            // A writer that was not closed leaves the size unset: take what is there.
            if (size == 0 || body + size > data.size())
                size = data.size() - body;
            // An odd last byte is dropped by the division.
            wave.samples.resize(size / 2);
            for (size_t i = 0; i < wave.samples.size(); ++i)
                wave.samples[i] = static_cast<int16_t>(readLE(data, body + 2 * i, 2));
            break;
        }
        // RIFF chunks are padded to even length, so a body of 5 bytes moves the offset on by 6.
        offset = body + size + (size & 1);
    }
    return wave;
}

} // namespace testsupport
