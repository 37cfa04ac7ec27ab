#pragma once
// Ogg Vorbis files made by the tests (libvorbisenc): tones of an exact length, and
// the page checksum to repair a page a test has altered on purpose.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Interleaved 16-bit samples: frames × channels, a sine of `frequency` Hz at
// `amplitude` (0..1) on every channel.
std::vector<int16_t> sineSamples(int channels, int rate, int64_t frames, double frequency, double amplitude);

// Interleaved white noise: it compresses badly, so its files have many pages.
std::vector<int16_t> noiseSamples(int channels, int64_t frames, uint32_t seed = 12345);

// Encodes interleaved samples into an Ogg Vorbis file held in memory. The decoded
// file has exactly as many frames as given.
std::string encodeOgg(int channels, int rate, const std::vector<int16_t>& samples);

// A tone file of the given decoded size in bytes (16-bit samples).
std::string toneOgg(int channels, int rate, int64_t decodedBytes, double frequency = 440.0, double amplitude = 0.5);

// The offsets of the pages ("OggS") in an Ogg file.
std::vector<size_t> oggPageOffsets(const std::string& data);
// Recomputes the checksum of the page starting at `offset`.
void fixOggPageChecksum(std::string& data, size_t offset);

} // namespace testsupport
