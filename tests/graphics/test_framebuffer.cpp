// Frame buffers: sizing, clearing or filling on bind, nested binds, drawing back in
// the right orientation with flips and blending options, and cropped screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <GLES3/gl3.h>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/rendercontext.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

using namespace gltest;

namespace {

using FrameBufferTestGL = GLTest;

// Draws with whatever target, clip, opacity and composition mode are set. The context colour tints
// later drawing, so it ends as white, not as the colour that was set before the call.
void fill(const Rect& rect, const Color& color)
{
    CoordsBuffer coords;
    coords.addRect(rect);
    g_renderContext->setColor(color);
    g_renderContext->drawCoords(coords);
    g_renderContext->setColor(Color::white);
}

TEST_F(FrameBufferTestGL, ResizeMakesAnUpsideDownColourTexture)
{
    FrameBuffer target;
    EXPECT_NE(target.getId(), 0u);
    // The frame buffer object exists from construction, but it has no valid size and no texture to
    // draw into until resize.
    EXPECT_EQ(target.getSize(), Size(-1, -1));
    // The result tells whether a new colour texture was made, which is why the same size gives
    // false further down and keeps the texture.
    EXPECT_TRUE(target.resize(Size(32, 16)));
    const TexturePtr first = target.getTexture();
    ASSERT_TRUE(first);
    EXPECT_NE(first->getId(), 0u);
    EXPECT_TRUE(first->isUpsideDown());
    EXPECT_TRUE(first->isSmooth());
    // The matrix is looked up by size and orientation together. Rows of a rendered texture run
    // bottom-up, so it needs the flipped matrix of its size.
    EXPECT_EQ(first->getMatrixIndex(), g_textures.getTextureMatrices().indexOf(Size(32, 16), true));
    EXPECT_EQ(target.getProjection(), Matrix3::orthographic(Size(32, 16)));

    EXPECT_FALSE(target.resize(Size(32, 16)));
    EXPECT_EQ(target.getTexture(), first);

    // A weak pointer watches the texture without keeping it alive, so its expiry shows that
    // neither the frame buffer nor anything else still holds it.
    std::weak_ptr<Texture> old = target.getTexture();
    // The GL name has to be saved now, because the texture object cannot be asked for it once it
    // is gone.
    const uint32_t oldId = first->getId();
    EXPECT_TRUE(target.resize(Size(8, 8)));
    EXPECT_NE(target.getTexture().get(), old.lock().get());
    std::shared_ptr<Texture>().swap(const_cast<TexturePtr&>(first));
    EXPECT_TRUE(old.expired()) << "the old colour texture went with its last holder";
    EXPECT_FALSE(glIsTexture(oldId));

    target.setSmooth(false);
    // A smoothing change drops the texture at once, so between setSmooth and the next resize the
    // frame buffer cannot be drawn into.
    EXPECT_EQ(target.getTexture(), nullptr);
    EXPECT_TRUE(target.resize(Size(8, 8))) << "a smoothing change needs a new colour texture";
    EXPECT_FALSE(target.getTexture()->isSmooth());
}

TEST_F(FrameBufferTestGL, BindClearsOrFillsWithItsColour)
{
    auto target = makeTarget(Size(4, 4));
    target->bind();
    fill(Rect(0, 0, 4, 4), Color::green);
    target->release();
    EXPECT_EQ(pixelAt(*target, 3, 3), Color::green.rgba());

    // Clearing belongs to bind, so an empty bind and release is enough to wipe the green picture.
    target->bind();
    target->release();
    EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(16, 0u)) << "transparent colour clears";

    target->setColor(Color::red);
    target->bind();
    target->release();
    EXPECT_EQ(readPixels(*target), std::vector<uint32_t>(16, Color::red.rgba())) << "opaque colour fills";

    // A target reset on bind (the map's) is filled whole with the exact colour and
    // full alpha over a translucent picture, whatever clip, opacity or mode was left.
    auto map = makeTarget(Size(4, 4));
    // With this set, bind does not inherit the drawing state of whoever drew before, which the
    // leftovers set below put to the test.
    map->setResetStateOnBind(true);
    map->bind();
    // Replace writes the colour with its alpha of 30 as it is; normal blending over the cleared
    // target would store other values.
    g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
    fill(Rect(0, 0, 4, 4), Color(200, 10, 10, 30));
    map->release();
    // Obeyed by the fill, this clip would limit it to one pixel, and the opacity would mix the old
    // translucent picture into the new colour.
    g_renderContext->setClipRect(Rect(0, 0, 1, 1));
    g_renderContext->setOpacity(0.5f);
    map->setColor(Color(39, 76, 165, 255));
    map->bind();
    map->release();
    EXPECT_EQ(readPixels(*map), std::vector<uint32_t>(16, rgba(39, 76, 165, 255)));
    // The clip and opacity were set outside the target, so they are reset here before the next
    // part draws.
    g_renderContext->resetState();

    // The picture that has to survive is the red fill from the earlier bind. The transparent
    // colour would have wiped it had bind still cleared.
    target->setClearOnBind(false);
    target->setColor(Color::alpha);
    target->bind();
    target->release();
    EXPECT_EQ(pixelAt(*target, 0, 0), Color::red.rgba()) << "no clear: the picture stays";
}

TEST_F(FrameBufferTestGL, NestedBindsRestoreResolutionProjectionAndTarget)
{
    RenderContext& context = *g_renderContext;
    context.setResolution(Size(100, 50));
    // Taken before the first bind, so the end of the test can show that the screen's own
    // projection came back and not just a similar one.
    const Matrix3 screen = context.getProjectionMatrix();
    auto outer = makeTarget(Size(64, 32));
    auto inner = makeTarget(Size(16, 16));

    // Each bind remembers the state it replaces and its release puts that state back, so nested
    // targets must be released in reverse order: inner first, then outer.
    outer->bind();
    EXPECT_EQ(context.getResolution(), Size(64, 32));
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), outer->getId());
    inner->bind();
    EXPECT_EQ(context.getResolution(), Size(16, 16));
    EXPECT_EQ(context.getProjectionMatrix(), Matrix3::orthographic(Size(16, 16)));
    inner->release();
    // Releasing the inner target leads back to the outer one, not to the screen.
    EXPECT_EQ(context.getResolution(), Size(64, 32));
    EXPECT_EQ(context.getProjectionMatrix(), Matrix3::orthographic(Size(64, 32)));
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), outer->getId());
    // The GL is asked as well, so a difference between the class's own record and the real binding
    // would show.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(uint32_t(bound), outer->getId());
    outer->release();
    EXPECT_EQ(context.getResolution(), Size(100, 50));
    EXPECT_EQ(context.getProjectionMatrix(), screen);
    // Zero is the GL's default frame buffer, the one in use when no target is bound.
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
}

TEST_F(FrameBufferTestGL, DrawnBackUprightAndMirroredByFlipMode)
{
    // Red top-left quadrant, blue bottom-right one.
    auto source = makeTarget(Size(4, 4));
    source->bind();
    fill(Rect(0, 0, 2, 2), Color::red);
    fill(Rect(2, 2, 2, 2), Color::blue);
    source->release();

    // Draws the source into a fresh target. prepare sets up the quad and draw uses it, so prepare
    // has to come first. An empty Rect stands for the whole area.
    auto drawBack = [&](const Rect& dest, const Rect& src, uint8_t flip) {
        auto target = makeTarget(Size(4, 4));
        target->bind();
        source->prepare(dest, src, Color::alpha, flip);
        source->draw();
        target->release();
        return target;
    };
    struct Case
    {
        uint8_t flip;
        Point red, blue;
    };
    // Red and blue sit in opposite corners, so each flip gives its own pair of places. A picture
    // drawn upside down without a flip would look like FlipVertical. The value 7 is no known mode
    // and draws like FlipNone.
    const Case cases[] = {{FrameBuffer::FlipNone, {0, 0}, {3, 3}},
                          {FrameBuffer::FlipHorizontal, {3, 0}, {0, 3}},
                          {FrameBuffer::FlipVertical, {0, 3}, {3, 0}},
                          {7, {0, 0}, {3, 3}}};
    for (const auto& c : cases) {
        auto target = drawBack(Rect(), Rect(), c.flip);
        EXPECT_EQ(pixelAt(*target, c.red.x, c.red.y), Color::red.rgba()) << int(c.flip);
        EXPECT_EQ(pixelAt(*target, c.blue.x, c.blue.y), Color::blue.rgba()) << int(c.flip);
    }

    // A source rectangle into a destination rectangle: the red quadrant, doubled.
    auto part = drawBack(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), FrameBuffer::FlipNone);
    // The 2 x 2 source quadrant has to cover all 16 pixels of the target, with none of the
    // transparent or blue parts coming in.
    EXPECT_EQ(readPixels(*part), std::vector<uint32_t>(16, Color::red.rgba()));
}

// Leaving out a rectangle draws the bands around it where the whole quad would have
// put them; a quad that scales or mirrors is drawn whole.
TEST_F(FrameBufferTestGL, DrawnBackLeavingOutARectangle)
{
    // Red, with a blue square where the rectangle left out is (4, 4 to 11, 11).
    auto source = makeTarget(Size(16, 16));
    source->bind();
    fill(Rect(0, 0, 16, 16), Color::red);
    fill(Rect(4, 4, 8, 8), Color::blue);
    source->release();

    auto drawBack = [&](const Rect& dest, const Rect& src, uint8_t flip) {
        auto target = makeTarget(Size(32, 32));
        target->bind();
        // Green marks the pixels that the source did not touch, so the hole can be told from red
        // or blue drawn there.
        fill(Rect(0, 0, 32, 32), Color::green);
        source->prepare(dest, src, Color::alpha, flip);
        // The rectangle is given in the source's coordinates. With the picture placed at (8, 8),
        // it moves by the same 8 pixels in the target.
        source->drawExcept(Rect(4, 4, 8, 8));
        target->release();
        return target;
    };
    // Placed at (8, 8), one to one: the hole at (12, 12 to 19, 19) keeps the green.
    auto placed = drawBack(Rect(8, 8, 16, 16), Rect(), FrameBuffer::FlipNone);
    // One point in each corner and one in the middle of each side, so a band that is missing or
    // misplaced is noticed wherever it lies.
    for (const Point p : {Point(9, 9), Point(22, 9), Point(9, 22), Point(22, 22), Point(15, 9), Point(9, 15),
                          Point(22, 15), Point(15, 22)})
        EXPECT_EQ(pixelAt(*placed, p.x, p.y), Color::red.rgba()) << p.x << "," << p.y;
    // The first three points lie in the hole, two of them at its outermost corners. The last two
    // lie outside the placed picture, which covers 8 to 23.
    for (const Point p : {Point(12, 12), Point(19, 19), Point(15, 15), Point(4, 4), Point(28, 28)})
        EXPECT_EQ(pixelAt(*placed, p.x, p.y), Color::green.rgba()) << p.x << "," << p.y;

    // Scaled twice or mirrored: drawn whole, the blue square included.
    EXPECT_EQ(pixelAt(*drawBack(Rect(0, 0, 32, 32), Rect(), FrameBuffer::FlipNone), 15, 15), Color::blue.rgba());
    // Target column 15 is column 7 of the placed picture, and mirrored it reads column 15 - 7 = 8.
    // Both lie in the blue square, so blue shows that nothing was left out.
    EXPECT_EQ(pixelAt(*drawBack(Rect(8, 8, 16, 16), Rect(), FrameBuffer::FlipHorizontal), 15, 15),
              Color::blue.rgba());
}

TEST_F(FrameBufferTestGL, DrawOptionsCompositionBlendingAndAlphaWriting)
{
    auto source = makeTarget(Size(2, 2));
    source->bind();
    // Replace keeps the alpha of 64 in the source. The blending results below are worked out from
    // that exact value, hence the assertion before they are used.
    g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
    fill(Rect(0, 0, 2, 2), Color(255, 0, 0, 64));
    g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
    source->release();
    ASSERT_EQ(pixelAt(*source, 1, 1), rgba(255, 0, 0, 64)) << describe(pixelAt(*source, 1, 1));
    // Prepared once: the same quad serves all the draws in this test, since the options are read
    // when drawing and not when preparing.
    source->prepare(Rect(), Rect());

    auto drawOnto = [&](bool noBlending, int mode) {
        auto target = makeTarget(Size(2, 2));
        target->setColor(Color::blue);
        target->bind();
        // Both options stay on the source between calls, so each call sets both and does not
        // depend on the one before.
        source->setNoBlendingOnDraw(noBlending);
        source->setCompositionMode(mode);
        // The fill of the bind left its colour in the context; drawing tints with it.
        g_renderContext->setColor(Color::white);
        source->draw();
        EXPECT_EQ(g_renderContext->getCompositionMode(), 0) << "drawing sets the normal mode back";
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        target->release();
        return pixelAt(*target, 1, 1);
    };
    EXPECT_EQ(drawOnto(true, 0), rgba(255, 0, 0, 64)) << "without blending the picture replaces";
    const uint32_t blended = drawOnto(false, 0);
    // The low byte is red and the third byte is blue. Red at alpha 64 over opaque blue gives 255 *
    // 64 / 255 = 64 of red and leaves 255 - 64 = 191 of blue. One step of tolerance allows for
    // rounding in the GL.
    EXPECT_NEAR(int(blended & 0xff), 64, 1);
    EXPECT_NEAR(int((blended >> 16) & 0xff), 191, 1);
    EXPECT_EQ(drawOnto(false, RenderContext::CompositionReplace), rgba(255, 0, 0, 64));

    // A frame buffer without alpha writing keeps the alpha it was cleared to.
    auto opaque = makeTarget(Size(2, 2));
    // The target was cleared to alpha 0 on bind. Drawing then stores the colours but not the alpha
    // of 200, so the pixel reads (10, 20, 30, 0).
    opaque->setAlphaWriting(false);
    opaque->bind();
    EXPECT_FALSE(g_renderContext->isAlphaWriting());
    g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
    fill(Rect(0, 0, 2, 2), Color(10, 20, 30, 200));
    g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
    opaque->release();
    EXPECT_EQ(pixelAt(*opaque, 0, 0), rgba(10, 20, 30, 0));

    // Reset on bind: a clip left by earlier drawing does not cut the new picture.
    auto reset = makeTarget(Size(2, 2));
    reset->setResetStateOnBind(true);
    // Left on purpose before the bind, since a clip set afterwards would belong to the new picture
    // and should stay.
    g_renderContext->setClipRect(Rect(0, 0, 1, 1));
    reset->bind();
    EXPECT_FALSE(g_renderContext->getClipRect().isValid());
    reset->release();
}

TEST_F(FrameBufferTestGL, WithoutAColourTextureNothingHappens)
{
    FrameBuffer target;
    // Without a texture bind does not switch targets, so the calls after it do not disturb what is
    // bound. They have to be harmless in this state, as a frame buffer may be used before its
    // first resize.
    target.bind();
    target.prepare(Rect(), Rect());
    target.draw();
    target.release();
    EXPECT_EQ(FrameBuffer::getBoundFrameBuffer(), 0u);
    LogCapture log;
    target.doScreenshot("/x.png", 0, 0);
    // The screenshot is the one call here that reports the missing picture, because its caller
    // expects a file.
    EXPECT_EQ(log.count("Can't do map screenshot: the frame buffer has no picture"), 1u);
}

TEST_F(FrameBufferTestGL, SwappedTexturesKeepTheirPicturesApart)
{
    auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->resize(Size(4, 4));
    // Shadows the fill function above. It needs no drawing, since bind itself fills the target
    // with its colour.
    const auto fill = [&](const Color& color) {
        frameBuffer->setColor(color);
        frameBuffer->bind();
        frameBuffer->release();
    };
    fill(Color(255, 0, 0));
    const TexturePtr first = frameBuffer->getTexture();
    // The serial belongs to the picture in a texture, so it changes on a swap and comes back when
    // the same texture does.
    const uint64_t firstSerial = frameBuffer->getTextureSerial();
    // The other texture takes over the size of the first, so it can be drawn into without another
    // resize.
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_NE(frameBuffer->getTexture(), first);
    EXPECT_NE(frameBuffer->getTextureSerial(), firstSerial) << "the other texture holds no picture of the first";
    EXPECT_EQ(frameBuffer->getSize(), Size(4, 4));
    fill(Color(0, 255, 0));
    EXPECT_EQ(pixelAt(*frameBuffer, 1, 1), rgba(0, 255, 0));
    // Two textures alternate: the second swap brings the first one back with its red picture,
    // untouched by the green fill in between.
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_EQ(frameBuffer->getTexture(), first);
    EXPECT_EQ(frameBuffer->getTextureSerial(), firstSerial);
    EXPECT_EQ(pixelAt(*frameBuffer, 1, 1), rgba(255, 0, 0)) << "the first texture kept its picture";

    // A new size or sampling makes both textures anew.
    const TexturePtr second = [&] {
        // After the two swaps above the first texture is current again, so one more swap reaches
        // the other. Holding both pointers keeps their addresses from being reused by the textures
        // made next.
        frameBuffer->swapTextures();
        return frameBuffer->getTexture();
    }();
    // The resize must also drop the texture that is not current, or the swap after it would bring
    // back a picture of the old size.
    frameBuffer->resize(Size(6, 6));
    ASSERT_TRUE(frameBuffer->swapTextures());
    EXPECT_EQ(frameBuffer->getSize(), Size(6, 6));
    EXPECT_NE(frameBuffer->getTexture(), first);
    EXPECT_NE(frameBuffer->getTexture(), second);
    frameBuffer->setSmooth(false);
    EXPECT_FALSE(frameBuffer->swapTextures()) << "no texture until the next resize";
}

// Needs a file system and a GL context together. It derives from the file system fixture, so it
// prepares the graphics itself and borrows the static helpers of GLTest.
class FrameBufferScreenshotTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // A skip in SetUp keeps the test body from running, so the bodies may use the GL without
        // checking for it.
        if (!prepareGraphics())
            GTEST_SKIP() << "no EGL context: " << contextFailure();
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
    }

    // Every pixel tells its position; alpha 100, so the screenshot's opacity shows.
    static uint32_t pattern(int x, int y) { return rgba(uint8_t(x), uint8_t(y), uint8_t((x >> 8) | ((y >> 8) << 4)), 100); }

    // Draws the pattern one to one into a target. Blue carries the bits above the low byte, four
    // for x and four for y, so positions stay unique below 4096. Point (1018, 763) becomes red
    // 250, green 251 and blue 3 | 2 << 4 = 35.
    static FrameBufferPtr patterned(const Size& size)
    {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels.push_back(pattern(x, y));
        const TexturePtr texture = GLTest::makeTexture(size, pixels);
        auto target = GLTest::makeTarget(size);
        target->bind();
        // Blending with alpha 100 would darken the colours that encode the position, so the
        // texture is copied with replace.
        g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
        g_renderContext->setTexture(texture);
        CoordsBuffer coords;
        coords.addRect(Rect(0, 0, size.width(), size.height()), Rect(0, 0, size.width(), size.height()));
        g_renderContext->drawCoords(coords);
        g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
        target->release();
        return target;
    }
};

TEST_F(FrameBufferScreenshotTest, CropsAThirdLeftAndTwoThirdsAtTheBottom)
{
    auto target = patterned(Size(1024, 768));
    target->doScreenshot("/map.png", 6, 6);
    // The file is finished on the thread pool, so loading it before the wait could find it missing
    // or incomplete.
    g_threadPool->waitForTasks();
    const ImagePtr shot = Image::load("/map.png");
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->getSize(), Size(1018, 762));
    // Read from (2, 4) in the GL's bottom-up rows: drawn rows 2..763, columns 2..1019.
    const auto& bytes = shot->getPixels();
    for (int y = 0; y < 762; ++y) {
        for (int x = 0; x < 1018; ++x) {
            const uint8_t* p = bytes.data() + (size_t(y) * 1018 + size_t(x)) * 4;
            const uint32_t got = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            // Of the 6 cropped rows 4 go at the bottom, which leaves 2 at the top, and of the 6
            // columns 2 go at the left, so both offsets are 2. The alpha of 100 must have become
            // 255.
            const uint32_t expected = (pattern(x + 2, y + 2) & 0xffffff) | 0xff000000u;
            ASSERT_EQ(got, expected) << x << "," << y << ": " << describe(got);
        }
    }
}

TEST_F(FrameBufferScreenshotTest, CropLargerThanThePictureIsClampedAndOtherThreadsPost)
{
    g_mainDispatcher.init();
    auto target = patterned(Size(64, 32));
    // Called from another thread, the screenshot is only posted to the dispatcher, since the GL
    // context is current on this one. The join makes sure that the posting is done before the
    // checks.
    std::thread([&] { target->doScreenshot("/small.png", 5000, 40); }).join();
    // Waiting first rules out a slow worker as the reason for the missing file.
    g_threadPool->waitForTasks();
    EXPECT_FALSE(std::filesystem::exists(m_root / "small.png")) << "waits for the main thread";
    // The poll runs the posted call on this thread, which reads the picture; the second wait is
    // for the file to be written.
    g_mainDispatcher.poll();
    g_threadPool->waitForTasks();
    const ImagePtr shot = Image::load("/small.png");
    ASSERT_TRUE(shot);
    // The crops of 5000 and 40 are held to 63 and 31, one less than each side, so at least one
    // pixel is left to save.
    EXPECT_EQ(shot->getSize(), Size(1, 1));
    // Crops 63 and 31: read at (21, 20) of the GL's rows, drawn row 31 - 20 = 11.
    const auto& p = shot->getPixels();
    EXPECT_EQ(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24),
              (pattern(21, 11) & 0xffffff) | 0xff000000u);
}

} // namespace
