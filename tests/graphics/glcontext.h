#pragma once
// A GLES 3 context for the graphics tests: Mesa's software renderer through EGL
// with no display (the surfaceless platform, or a pbuffer on the default display),
// made once per test program and current on the thread that runs the tests, which
// is the main thread of the graphics code. GLTest skips only when no EGL context at
// all can be made.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/color.h"
#include "core/size.h"
#include "graphics/framebuffer.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace gltest {

// True when a context is current on the calling thread (made on first use).
bool contextAvailable();
// Why no context could be made.
const std::string& contextFailure();
// Destroys the current context and makes a new one current in its place, as a
// window that is closed and opened again does; end the graphics context first.
// False (the old context still current) when no new one can be made.
bool replaceContext();
// Starts the graphics context once and sets the default render state, drawing into
// the window's framebuffer; false without a context.
bool prepareGraphics();

// Packs bytes as Color::rgba does: red in the low byte.
constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

class GLTest : public ::testing::Test
{
protected:
    // Skips without a context; starts the graphics context once and gives every test
    // the default render state, drawing into the window's framebuffer.
    void SetUp() override;
    // Fails the test when the GL recorded an error.
    void TearDown() override;

public:
    // A frame buffer that clears to transparent black when bound.
    static FrameBufferPtr makeTarget(const Size& size);
    // A texture of packed RGBA pixels, rows top to bottom, uploaded now.
    static TexturePtr makeTexture(const Size& size, const std::vector<uint32_t>& pixels);
    static ImagePtr makeImage(const Size& size, const std::vector<uint32_t>& pixels);
    // The frame buffer's pixels as packed RGBA, rows top to bottom as drawn.
    static std::vector<uint32_t> readPixels(const FrameBuffer& target);
    static uint32_t pixelAt(const FrameBuffer& target, int x, int y);
};

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // How many lines contain the text.
    size_t count(const std::string& text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// "r,g,b,a" of a packed colour, for failure messages.
std::string describe(uint32_t rgba);

} // namespace gltest
