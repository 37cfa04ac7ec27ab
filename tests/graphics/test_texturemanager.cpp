// The texture manager over real files: loading and caching by path, downloads,
// animated files, clearing, and live reload of changed files.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <GLES3/gl3.h>
#include <zlib.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "glcontext.h"
#include "graphics/apngloader.h"
#include "graphics/texturemanager.h"
#include "net/http.h"
#include "support/tempdir.h"

using namespace gltest;
namespace fs = std::filesystem;

namespace {

// A solid RGBA PNG.
std::string png(int width, int height, uint32_t colour)
{
    // The packed colours are passed on as raw bytes, in the order red, green, blue, alpha on a
    // little-endian machine.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), colour);
    std::ostringstream out;
    writePng(out, uint32_t(width), uint32_t(height), reinterpret_cast<const uint8_t*>(pixels.data()));
    return out.str();
}

// PNG stores its numbers with the highest byte first: the value 10 in two bytes becomes 0 and then
// 10.
void putBE(std::string& out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(char(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. Mixing the
// two up gives a file that decoders reject.
void appendChunk(std::string& out, const std::string& type, const std::string& data)
{
    putBE(out, uint32_t(data.size()), 4);
    const std::string body = type + data;
    out += body;
    putBE(out, uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))), 4);
}

// The chunk payloads of one type, in file order.
std::vector<std::string> chunks(const std::string& file, const std::string& type)
{
    std::vector<std::string> found;
    // Starts after the 8-byte PNG signature. Every chunk has 12 bytes besides its data (length,
    // type and checksum), so the condition keeps the header reads inside the string.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        // Each char goes through uint8_t first, since a signed char of 0x80 or more would
        // otherwise fill the upper bits with ones.
        const uint32_t length = (uint32_t(uint8_t(file[pos])) << 24) | (uint32_t(uint8_t(file[pos + 1])) << 16) |
                                (uint32_t(uint8_t(file[pos + 2])) << 8) | uint8_t(file[pos + 3]);
        if (file.compare(pos + 4, 4, type) == 0)
            found.push_back(file.substr(pos + 8, length));
        // The header chunk has 13 bytes of data, so the chunk after it starts at 8 + 12 + 13 = 33.
        pos += 12 + length;
    }
    return found;
}

// A 1 x 1 animated PNG of whole-canvas frames, 100 ms each. With hiddenDefault the
// default image is not part of the animation.
std::string apng(const std::vector<uint32_t>& colours, uint32_t plays, bool hiddenDefault = false)
{
    // A complete still PNG supplies the signature, the header and the image data. Only the
    // animation chunks are built by hand around them.
    const std::string first = png(1, 1, hiddenDefault ? 0xFF000000u : colours[0]);
    std::string out = first.substr(0, 8);
    appendChunk(out, "IHDR", chunks(first, "IHDR")[0]);
    // The frame count leaves out a hidden default image, and zero plays means endless looping. The
    // APNG format wants this chunk before the first image data.
    std::string actl;
    putBE(actl, uint32_t(colours.size()), 4);
    putBE(actl, plays, 4);
    appendChunk(out, "acTL", actl);

    // Frame controls and frame data share one counter without gaps. Two frames with a shown
    // default give control 0, the default image without a number, control 1 and data 2.
    uint32_t sequence = 0;
    const auto frameControl = [&] {
        std::string fctl;
        putBE(fctl, sequence++, 4);
        // Width, height and the x and y offsets: each frame covers the whole 1 x 1 canvas.
        putBE(fctl, 1, 4), putBE(fctl, 1, 4), putBE(fctl, 0, 4), putBE(fctl, 0, 4);
        putBE(fctl, 1, 2), putBE(fctl, 10, 2); // 1/10 s
        fctl += std::string(2, '\0');
        appendChunk(out, "fcTL", fctl);
    };
    // A frame control ahead of the image data is what makes the default image the first frame.
    // Left out, the image is only a fallback for readers that do not know animation.
    if (!hiddenDefault)
        frameControl();
    for (const std::string& idat : chunks(first, "IDAT"))
        appendChunk(out, "IDAT", idat);
    // A shown default image already carries colour 0, so the extra frames start at 1. With a
    // hidden one, all colours need a frame of their own.
    for (size_t i = hiddenDefault ? 0 : 1; i < colours.size(); ++i) {
        frameControl();
        // Frame data is the same compressed stream as a still image's, with the sequence number
        // put in front.
        for (const std::string& idat : chunks(png(1, 1, colours[i]), "IDAT")) {
            std::string fdat;
            putBE(fdat, sequence++, 4);
            appendChunk(out, "fdAT", fdat + idat);
        }
    }
    appendChunk(out, "IEND", "");
    return out;
}

// A 1 x 1 GIF with a two-colour palette; frame i shows colour i % 2.
std::string gif(int frames)
{
    std::string out = "GIF89a";
    // The lengths are given explicitly because the literals contain zero bytes, at which a plain C
    // string would end.
    out += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    out += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    if (frames > 1)
        out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x02\x00\x00", 19); // two loops
    for (int i = 0; i < frames; ++i) {
        out += std::string("\x21\xF9\x04\x00\x05\x00\x00\x00", 8); // 50 ms
        out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        out += std::string("\x02\x02", 2);
        out += char(i % 2 ? 0x4C : 0x44);
        out += std::string("\x01\x00", 2);
    }
    out += '\x3B';
    return out;
}

// Makes the temporary directory both the write directory and a search path, so a file written as
// images/a.png is found as /images/a. Every test has its own manager and so starts with an empty
// cache.
class TextureFileTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below use its directory.
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    void TearDown() override
    {
        // The manager lets go of its textures before the file system under it is taken down.
        m_manager.terminate();
        VirtualFileSystemTest::TearDown();
    }

    void write(const std::string& name, const std::string& bytes) { testsupport::writeFile(m_root / name, bytes); }

    TextureManager m_manager;
};

TEST_F(TextureFileTest, OneTexturePerPathWhoseSmoothingFollowsTheLatestRequest)
{
    write("images/a.png", png(2, 1, rgba(1, 2, 3)));
    g_clock.setMicrosForTesting(5'000'000);
    // The path has no extension, and a.png is still found.
    const TexturePtr texture = m_manager.getTexture("/images/a", false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), Size(2, 1));
    EXPECT_TRUE(texture->hasPendingImage()) << "uploaded on the main thread when first drawn";
    EXPECT_TRUE(texture->canCacheInAtlas());
    // The load time is wall-clock seconds, not the test clock set to 5 seconds above, because it
    // is compared with file times. Five seconds of slack allow for a slow run.
    EXPECT_NEAR(double(texture->getLoadTime()),
                double(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count()),
                5.0);

    g_clock.setMicrosForTesting(9'000'000);
    EXPECT_EQ(m_manager.getTexture("/images/a", true), texture);
    EXPECT_TRUE(texture->isSmooth()) << "every holder sees the change";
    // The last use is in milliseconds of the test clock: 9'000'000 microseconds give 9000. The
    // cached return has to refresh it.
    EXPECT_EQ(texture->getLastUse(), 9000);
    EXPECT_EQ(m_manager.getCacheSize(), 1u);
}

TEST_F(TextureFileTest, FailuresAreNotCached)
{
    LogCapture log;
    EXPECT_EQ(m_manager.getTexture("/nothing", false), nullptr);
    EXPECT_EQ(m_manager.getTexture("/nothing", false), nullptr);
    // Two calls give two messages, which shows that the second one really tried to read again.
    EXPECT_EQ(log.count("Unable to load texture '/nothing': "), 2u);

    write("junk.png", "not a picture");
    EXPECT_EQ(m_manager.getTexture("/junk", false), nullptr);
    EXPECT_EQ(log.count("Unable to load texture '/junk'"), 0u) << "undecodable content is not a read error";
    EXPECT_EQ(m_manager.getCacheSize(), 0u);

    // A remembered failure would hide the repaired file until the cache was cleared.
    write("junk.png", png(1, 1, rgba(9, 9, 9)));
    EXPECT_NE(m_manager.getTexture("/junk", false), nullptr) << "the next call tries again";
}

TEST_F(TextureFileTest, ClearingLoadsAFreshTextureWhileOldHoldersKeepTheirs)
{
    write("a.png", png(1, 1, rgba(1, 1, 1)));
    const TexturePtr before = m_manager.getTexture("/a", false);
    // Drops only the manager's references. Objects that still hold the old texture keep drawing it
    // until they ask for the path again.
    m_manager.clearCache();
    write("a.png", png(3, 3, rgba(1, 1, 1)));
    const TexturePtr after = m_manager.getTexture("/a", false);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->getSize(), Size(3, 3));
    EXPECT_EQ(before->getSize(), Size(1, 1));
}

TEST_F(TextureFileTest, ArrivedDownloadsAreDecodedOnEveryCall)
{
    write("downloads/pic.png", png(1, 1, rgba(1, 1, 1)));
    const TexturePtr fromFile = m_manager.getTexture("/downloads/pic.png", false);
    ASSERT_NE(fromFile, nullptr) << "before the download arrives, the file of that path";
    EXPECT_EQ(fromFile->getSize(), Size(1, 1));

    auto download = std::make_shared<HttpResult>();
    download->response = png(4, 2, rgba(5, 5, 5));
    download->finished = true;
    // Stored under the bare name, while the texture is asked for with /downloads/ in front.
    g_http.storeDownload("pic.png", download);

    // Takes precedence over the file's texture, which is already cached under this very path.
    const TexturePtr first = m_manager.getTexture("/downloads/pic.png", false);
    const TexturePtr second = m_manager.getTexture("/downloads/pic.png", false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getSize(), Size(4, 2));
    // Each call decodes anew and returns a separate texture, so callers should keep the result
    // instead of asking again for every frame.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->canCacheInAtlas());
    EXPECT_EQ(m_manager.getCacheSize(), 1u) << "only the file's texture is cached";
}

TEST_F(TextureFileTest, AnimatedFilesBecomeAnimatedTexturesOnlyWithSeveralShownFrames)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        size_t frames; // 0: a plain texture
        int loops;
    };
    // An APNG's play count is passed on as it is, with 0 for endless, while a GIF stores repeats
    // after the first pass, so its 2 becomes 3 loops. One shown frame gives a plain texture in
    // either format.
    const Case cases[] = {
        {"APNG of three frames", apng({rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255)}, 4), 3, 4},
        {"APNG with a hidden default and two frames", apng({rgba(255, 0, 0), rgba(0, 255, 0)}, 0, true), 2, 0},
        {"APNG with a hidden default and one frame", apng({rgba(255, 0, 0)}, 0, true), 0, 0},
        {"plain PNG", png(1, 1, rgba(1, 2, 3)), 0, 0},
        {"GIF of two frames", gif(2), 2, 3}, // two repeats after the first pass
        {"GIF of one frame", gif(1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager for each case, so the list of animated textures holds nothing from the case
        // before.
        TextureManager manager;
        const TexturePtr texture = manager.loadTexture(c.bytes);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getSize(), Size(1, 1));
        if (c.frames == 0) {
            EXPECT_FALSE(texture->isAnimatedTexture());
            EXPECT_TRUE(manager.getAnimatedTextures().empty());
            continue;
        }
        ASSERT_TRUE(texture->isAnimatedTexture());
        // The cast is unchecked and relies on the assertion just above, which leaves the test if
        // the texture is a plain one.
        const auto& animated = static_cast<const AnimatedTexture&>(*texture);
        EXPECT_EQ(animated.getFrameCount(), c.frames);
        EXPECT_EQ(animated.getLoopCount(), c.loops);
        ASSERT_EQ(manager.getAnimatedTextures().size(), 1u);
        // The list must hold the very object handed to the caller, since advancing a copy would
        // leave the visible texture standing still.
        EXPECT_EQ(manager.getAnimatedTextures()[0], texture);
    }

    // The same decoding reached through a path, so the file route must register the animation as
    // well.
    write("anim.png", apng({rgba(255, 0, 0), rgba(0, 255, 0)}, 0));
    const TexturePtr fromFile = m_manager.getTexture("/anim", false);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_TRUE(fromFile->isAnimatedTexture());
    EXPECT_EQ(m_manager.getAnimatedTextures().size(), 1u);
}

// Reads a texture's level 0 through a frame buffer of its own.
std::vector<uint32_t> texturePixels(const Texture& texture)
{
    // The frame buffer binding is put back at the end, so reading does not redirect the drawing of
    // whoever called. The texture itself is attached and never bound, which leaves the current
    // texture alone.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Needs an uploaded texture: attaching the name 0 would leave the frame buffer without an
    // image to read.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getId(), 0);
    std::vector<uint32_t> pixels(size_t(texture.getWidth()) * size_t(texture.getHeight()));
    glReadPixels(0, 0, texture.getWidth(), texture.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// Adds a GL context and the main dispatcher to the file tests, and checks after each test that no
// GL error is left.
class LiveReloadTest : public TextureFileTest
{
protected:
    void SetUp() override
    {
        TextureFileTest::SetUp();
        // Skipping here leaves out the test body but not TearDown(), which therefore asks again
        // whether there is a context.
        if (!prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << contextFailure();
        g_mainDispatcher.init();
    }

    void TearDown() override
    {
        if (contextAvailable()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        TextureFileTest::TearDown();
    }

    // Rewrites a file as if it changed half a minute ago, after the texture was
    // read a minute ago.
    void changeFile(const std::string& name, const std::string& bytes, Texture& texture)
    {
        write(name, bytes);
        // Has to follow the write, which sets the file's time to now. With the load time at minus
        // 60 seconds and the file at minus 30, the file counts as newer. After a reload the load
        // time is the present, later than the file, so the change is picked up once. No test has
        // to sleep for this.
        fs::last_write_time(m_root / name, fs::file_time_type::clock::now() - std::chrono::seconds(30));
        texture.setLoadTime(texture.getLoadTime() - 60);
    }
};

TEST_F(LiveReloadTest, ChangedFilesReplaceThePixelsOnce)
{
    write("r.png", png(1, 1, rgba(255, 0, 0)));
    const TexturePtr texture = m_manager.getTexture("/r", false);
    ASSERT_NE(texture, nullptr);
    // Only textures with a GL object are reloaded, so the upload cannot be left for later here.
    texture->create();
    ASSERT_NE(texture->getId(), 0u);

    // Stored by another loader, with no load time of its own.
    write("s.png", png(1, 1, rgba(0, 255, 0)));
    m_manager.cacheTexture("/s", GLTest::makeTexture(Size(1, 1), {rgba(0, 255, 0)}));
    // Counts both entries. If the stored texture kept a load time of zero, s.png would look newer
    // than it.
    EXPECT_EQ(m_manager.reloadChangedTextures(), 0u) << "a file not changed since it was read is left alone";

    // The new picture also has a new size, and it must arrive in the same Texture object that the
    // test already holds.
    changeFile("r.png", png(2, 2, rgba(0, 0, 255)), *texture);
    EXPECT_EQ(m_manager.reloadChangedTextures(), 1u);
    EXPECT_EQ(texture->getSize(), Size(2, 2));
    EXPECT_EQ(texturePixels(*texture), std::vector<uint32_t>(4, rgba(0, 0, 255)));
    EXPECT_EQ(m_manager.reloadChangedTextures(), 0u) << "the reload time is now later than the change";
}

TEST_F(LiveReloadTest, TexturesWithoutAGlObjectAreLeftForLater)
{
    write("p.png", png(1, 1, rgba(255, 0, 0)));
    const TexturePtr pending = m_manager.getTexture("/p", false);
    ASSERT_NE(pending, nullptr);
    // Gives the GL another texture to hit: an upload for a texture without a name of its own would
    // land in whichever one is bound.
    const TexturePtr bound = GLTest::makeTexture(Size(1, 1), {rgba(0, 255, 0)});
    changeFile("p.png", png(1, 1, rgba(0, 0, 255)), *pending);

    LogCapture log;
    EXPECT_EQ(m_manager.reloadChangedTextures(), 0u);
    // The message after the check is evaluated only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(texturePixels(*bound), std::vector<uint32_t>{rgba(0, 255, 0)}) << "the bound texture is untouched";
    EXPECT_TRUE(pending->hasPendingImage());

    // Uploads the old red image first. The load time still lies before the file's change, so the
    // reload that follows replaces it with blue.
    pending->create();
    EXPECT_EQ(m_manager.reloadChangedTextures(), 1u) << "picked up once it has its own GL object";
    EXPECT_EQ(texturePixels(*pending), std::vector<uint32_t>{rgba(0, 0, 255)});
}

TEST_F(LiveReloadTest, RunsEverySecondOnTheMainDispatcher)
{
    write("c.png", png(1, 1, rgba(255, 0, 0)));
    const TexturePtr texture = m_manager.getTexture("/c", false);
    ASSERT_NE(texture, nullptr);
    texture->create();
    changeFile("c.png", png(1, 1, rgba(0, 255, 0)), *texture);

    // Fixes the clock at 100 seconds, so the wait of one second can be stepped through exactly.
    g_clock.setMicrosForTesting(100'000'000);
    m_manager.liveReload();
    // Asking a second time while live reload is already running has to be harmless.
    m_manager.liveReload();
    EXPECT_TRUE(m_manager.isLiveReloading());
    // Nothing is due yet at 100 seconds. At 101 seconds the second poll runs the reload.
    g_mainDispatcher.poll();
    EXPECT_EQ(texturePixels(*texture), std::vector<uint32_t>{rgba(255, 0, 0)}) << "not before its second";
    g_clock.setMicrosForTesting(101'000'000);
    g_mainDispatcher.poll();
    EXPECT_EQ(texturePixels(*texture), std::vector<uint32_t>{rgba(0, 255, 0)});
}

TEST_F(LiveReloadTest, OtherThreadsSeeEverySizeWhole)
{
    write("z.png", png(1, 2, rgba(255, 0, 0)));
    const TexturePtr texture = m_manager.getTexture("/z", false);
    ASSERT_NE(texture, nullptr);
    texture->create();
    // The sizes differ in both dimensions, so a half-written one would show up as 1 x 4 or 3 x 2.
    const std::string sizes[] = {png(1, 2, rgba(0, 255, 0)), png(3, 4, rgba(0, 0, 255))};

    // The logic thread reads the size while the main thread reloads the file.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The reader only asks for the size and makes no GL calls, which belong to the main thread. It
    // counts bad sizes in an atomic, checked after the join.
    std::thread reader([&] {
        while (!stop.load()) {
            const Size size = texture->getSize();
            if (size != Size(1, 2) && size != Size(3, 4))
                torn.fetch_add(1);
        }
    });
    // An even number of rounds ends on index 1, the 3 x 4 picture, which the last check expects.
    for (int i = 0; i < 40; ++i) {
        changeFile("z.png", sizes[i % 2], *texture);
        ASSERT_EQ(m_manager.reloadChangedTextures(), 1u);
    }
    // Must come before join(), since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(texture->getSize(), Size(3, 4));
}

TEST(TextureManagerTimes, FileTimesBecomeUnixSeconds)
{
    EXPECT_EQ(TextureManager::fileTimeToUnixSeconds(116'444'736'000'000'000), 0);
    // File times count in steps of 100 nanoseconds, ten million to the second: 17'000'000'000'000
    // steps are 1'700'000 seconds.
    EXPECT_EQ(TextureManager::fileTimeToUnixSeconds(116'444'736'000'000'000 + 17'000'000'000'000), 1'700'000);
    // Time 0 becomes about minus 11.6 billion seconds, so the result has to be a signed 64-bit
    // number. As an unsigned one it would look newer than any load time and set off endless
    // reloads.
    EXPECT_LT(TextureManager::fileTimeToUnixSeconds(0), 0) << "an unreadable file (time 0) is never newer";
}

} // namespace
