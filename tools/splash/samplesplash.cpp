/*
 * Draws a fixed animation on one canvas that is changed step by step and copied after each change,
 * so a frame holds the whole picture so far: the panel with an empty bar, then one more title
 * letter per frame, then the bar growing. That makes 1 + 7 + 16 = 24 frames, two seconds at 12 per
 * second. The sound is synthesised separately. The finished canvases go in order to a SplashFile,
 * which stores each as its difference from the one before.
 */
#include "samplesplash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace splash {

namespace {

constexpr int Width = 360;
constexpr int Height = 150;
constexpr int Fps = 12;
constexpr int BarSteps = 16;
constexpr int SoundRate = 22050;

struct Rgb
{
    int r, g, b;
};

// Writes one pixel, premultiplying the colour by its alpha.
void put(Bytes& canvas, int x, int y, Rgb c, int alpha)
{
    // Pixels lie row by row, four bytes each, and the old value is replaced, not blended. x and y
    // must lie inside the canvas. A red of 200 at alpha 240 is stored as 200 * 240 / 255 = 188.
    uint8_t* p = canvas.data() + (size_t(y) * Width + size_t(x)) * 4;
    p[0] = uint8_t(c.b * alpha / 255);
    p[1] = uint8_t(c.g * alpha / 255);
    p[2] = uint8_t(c.r * alpha / 255);
    p[3] = uint8_t(alpha);
}

// Share (0..16) of a pixel's 4 x 4 sample points inside the rounded rectangle.
int roundedCoverage(int x, int y, int radius)
{
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4.0, py = y + (sy + 0.5) / 4.0;
            // Clamping finds the nearest point of the rectangle inset by the radius; the sample is
            // inside when it lies within the radius of that point. Only near a corner are dx and
            // dy both nonzero, so straight sides count in full.
            const double cx = std::clamp(px, double(radius), double(Width - radius));
            const double cy = std::clamp(py, double(radius), double(Height - radius));
            const double dx = px - cx, dy = py - cy;
            inside += dx * dx + dy * dy <= double(radius) * radius;
        }
    }
    return inside;
}

Bytes panel()
{
    Bytes canvas(size_t(Width) * Height * 4, 0);
    const Rgb border{200, 168, 92};
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Radius 18 cuts the panel's outline. The rounder corner of radius 22, tested below,
            // leaves a thin band between the two curves, which carries the border around the bend.
            const int outer = roundedCoverage(x, y, 18);
            if (outer == 0)
                continue;
            // Inside a 2-pixel border: a gradient from slate blue to night blue.
            const bool edge = x < 2 || y < 2 || x >= Width - 2 || y >= Height - 2 || roundedCoverage(x, y, 22) < 16;
            const Rgb fill{30 - 18 * y / Height, 40 - 24 * y / Height, 70 - 38 * y / Height};
            // Partial coverage scales the alpha and so smooths the corners: 8 of 16 samples give
            // 240 * 8 / 16 = 120.
            put(canvas, x, y, edge ? border : fill, 240 * outer / 16);
        }
    }
    return canvas;
}

// A 5 x 7 block letter; each row's bits from left to right.
struct Glyph
{
    char letter;
    uint8_t rows[7];
};
constexpr Glyph Glyphs[] = {
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
};
constexpr char Title[] = "VELMORA";
constexpr int Cell = 6;
constexpr int LetterWidth = 5 * Cell, LetterGap = Cell;
constexpr int TitleTop = 30;

void drawLetter(Bytes& canvas, char letter, int left)
{
    // Each letter of Title needs an entry in Glyphs, because the result of the search is used
    // directly.
    const Glyph* glyph = std::find_if(std::begin(Glyphs), std::end(Glyphs), [&](const Glyph& g) { return g.letter == letter; });
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
            if (!(glyph->rows[row] & (0x10 >> col)))
                continue;
            // Gold, lighter at the top of the letter.
            for (int y = 0; y < Cell; ++y) {
                const int shade = 40 * (row * Cell + y) / (7 * Cell);
                for (int x = 0; x < Cell; ++x)
                    put(canvas, left + col * Cell + x, TitleTop + row * Cell + y, Rgb{246 - shade, 214 - shade, 130 - shade}, 255);
            }
        }
    }
}

constexpr int BarLeft = 40, BarRight = Width - 40, BarTop = 108, BarHeight = 8;

void drawBar(Bytes& canvas, int step)
{
    // Multiplying before dividing keeps the last step exact: step 1 lights 280 * 1 / 16 = 17
    // pixels, step 16 all 280. The whole bar is repainted, so a step does not depend on the one
    // before.
    const int filled = (BarRight - BarLeft) * step / BarSteps;
    for (int y = BarTop; y < BarTop + BarHeight; ++y) {
        for (int x = BarLeft; x < BarRight; ++x) {
            const bool lit = x < BarLeft + filled;
            put(canvas, x, y, lit ? Rgb{96 + 100 * (y - BarTop) / BarHeight, 180, 220} : Rgb{20, 26, 44}, 255);
        }
    }
}

// Two bell-like notes (C5, then G5), each dying away.
Bytes chime()
{
    const int length = SoundRate * 9 / 10;
    std::vector<int16_t> samples(size_t(length), 0);
    const double pi = std::acos(-1.0);
    const struct
    {
        double start, frequency;
    } notes[] = {{0.0, 523.25}, {0.28, 783.99}};
    for (const auto& note : notes) {
        const int first = int(note.start * SoundRate);
        for (int i = first; i < length; ++i) {
            const double t = double(i - first) / SoundRate;
            // The second factor ramps up over the first 5 ms, so a note starts from silence
            // without a click; the first makes it die away.
            const double envelope = std::exp(-5.0 * t) * std::min(1.0, t * 200.0);
            const double wave = std::sin(2 * pi * note.frequency * t) + 0.3 * std::sin(4 * pi * note.frequency * t);
            // Added to what is there, because the second note starts at 0.28 s while the first
            // still sounds.
            const double mixed = samples[size_t(i)] + 9000.0 * envelope * wave;
            samples[size_t(i)] = int16_t(std::clamp(std::lround(mixed), -32767L, 32767L));
        }
    }
    return monoWave(samples, SoundRate);
}

} // namespace

SampleSplash sampleSplash()
{
    SampleSplash splash;
    splash.width = Width;
    splash.height = Height;
    splash.fps = Fps;
    Bytes canvas = panel();
    drawBar(canvas, 0);
    splash.canvases.push_back(canvas);
    // The gap after the last letter is taken off before centring: 7 * 36 - 6 = 246 pixels, so the
    // title starts at (360 - 246) / 2 = 57.
    const int titleWidth = int(std::strlen(Title)) * (LetterWidth + LetterGap) - LetterGap;
    const int titleLeft = (Width - titleWidth) / 2;
    for (size_t i = 0; i < std::strlen(Title); ++i) {
        drawLetter(canvas, Title[i], titleLeft + int(i) * (LetterWidth + LetterGap));
        splash.canvases.push_back(canvas);
    }
    for (int step = 1; step <= BarSteps; ++step) {
        drawBar(canvas, step);
        splash.canvases.push_back(canvas);
    }
    splash.sound = chime();
    return splash;
}

Bytes sampleSplashFile()
{
    const SampleSplash splash = sampleSplash();
    SplashFile file(splash.width, splash.height, splash.fps);
    for (const auto& canvas : splash.canvases)
        file.addFrame(canvas);
    file.setSound(splash.sound);
    return file.bytes();
}

} // namespace splash
