#pragma once
// Writes the launcher's splash file: a 20-byte header ("BRVA", version 1, canvas
// size, frame rate, frame count, sound length), one record per frame with the
// zlib stream of the XOR between the canvas before it and the canvas it shows
// (only the rectangle that changed), then the WAVE image of the sound. Numbers are
// little-endian; canvas pixels are blue, green, red, alpha, premultiplied.
#include <cstdint>
#include <vector>

namespace splash {

using Bytes = std::vector<uint8_t>;

class SplashFile
{
public:
    SplashFile(int width, int height, int fps);

    // Adds a frame showing `canvas` (width x height pixels, 4 bytes each) with the
    // window shifted by dx, dy. Only the rectangle around the changed bytes is kept;
    // a frame that changes nothing has an empty rectangle and no data.
    void addFrame(const Bytes& canvas, int dx = 0, int dy = 0);
    // The WAVE image played with the animation; empty for none.
    void setSound(Bytes wave) { m_sound = std::move(wave); }

    int frameCount() const { return m_frames; }
    // The whole file.
    Bytes bytes() const;

private:
    int m_width, m_height, m_fps;
    int m_frames = 0;
    Bytes m_canvas;  // as the frames so far leave it
    Bytes m_records; // the frame records with their data
    Bytes m_sound;
};

// A PCM WAVE image of 16-bit mono samples.
Bytes monoWave(const std::vector<int16_t>& samples, int rate);

} // namespace splash
