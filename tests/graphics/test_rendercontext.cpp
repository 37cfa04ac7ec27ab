// The render context on a real GLES 3 context: composition modes, the clip
// rectangle's flip to the GL's bottom-left origin, opacity, transform, state reset
// and the draws that must not happen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <GLES3/gl3.h>

#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/rendercontext.h"

using namespace gltest;

namespace {

// Fixture for tests that draw through the global render context. Its state outlives a single draw,
// so the tests put back modes, clips and transforms they have set before they go on.
class RenderContextTest : public GLTest
{
protected:
    // Draws an untextured rectangle: the buffer gets no source rectangle, which leads the context
    // to a solid colour program. The colour stays current in the context afterwards, so a later
    // draw that sets none inherits it.
    static void fill(const Rect& rect, const Color& color)
    {
        CoordsBuffer coords;
        coords.addRect(rect);
        g_renderContext->setColor(color);
        g_renderContext->drawCoords(coords);
    }
};

// Clamps before rounding, as the GL does for a normalised target. In mode 0 the alphas add up to
// 64 + 192 = 256; unclamped, that would wrap to 0 in a byte instead of saturating at 255.
uint8_t blendChannel(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

TEST_F(RenderContextTest, BuiltInProgramsLinkAndTheInitialStateIsTheDefault)
{
    RenderContext& context = *g_renderContext;
    for (const auto* program : {&context.getDrawTexturedProgram(), &context.getDrawSolidColorProgram(),
                                &context.getDrawReplaceColorProgram(), &context.getDrawLineProgram()})
        EXPECT_TRUE((*program)->isLinked());
    EXPECT_EQ(context.getCompositionMode(), 0);
    EXPECT_EQ(context.getBlendEquation(), 0x8006u);
    EXPECT_FALSE(context.getClipRect().isValid());
    EXPECT_EQ(context.getColor(), Color::white);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

// Destination (100, 150, 200, 192), source (51, 102, 153, 64) in each mode: alphas
// far from one half, so that a factor and its complement give different results.
TEST_F(RenderContextTest, CompositionModesBlendAsTheirTableSays)
{
    // Both colours are kept as fractions of 255 because the blend formulas work on the range 0 to
    // 1; the same numbers feed the clear and the expected values.
    const double d[4] = {100 / 255.0, 150 / 255.0, 200 / 255.0, 192 / 255.0};
    const double s[4] = {51 / 255.0, 102 / 255.0, 153 / 255.0, 64 / 255.0};
    struct Case
    {
        int mode;
        // One formula serves all four channels; for alpha, s and d are the alphas themselves. Mode
        // 0 has no function because its alpha follows another rule than its colours.
        double (*channel)(double s, double d, double sa, double da);
    };
    // For red, s is 51 and d is 100 out of 255. Mode 1 gives 20 + 74.9, about 95; mode 2 gives 0.8
    // * (51 + 100), about 121; mode 5 gives 20.
    const Case cases[] = {
        {0, nullptr}, // colour: s*sa + d*(1-sa); alpha: sa + da
        {1, [](double s, double d, double sa, double) { return s * d + d * (1 - sa); }},
        {2, [](double s, double d, double, double) { return s * (1 - s) + d * (1 - s); }},
        {3, [](double s, double, double, double) { return s; }},
        {4, [](double s, double d, double, double da) { return s * (1 - da) + d * da; }},
        {5, [](double s, double d, double, double) { return d * s; }},
    };
    auto target = makeTarget(Size(4, 4));
    for (const auto& c : cases) {
        target->bind();
        // A clear is not blended, so every mode starts from exactly d and not from the result of
        // the mode before it.
        glClearColor(float(d[0]), float(d[1]), float(d[2]), float(d[3]));
        glClear(GL_COLOR_BUFFER_BIT);
        g_renderContext->setCompositionMode(c.mode);
        fill(Rect(0, 0, 4, 4), Color(51, 102, 153, 64));
        // Back to the default while the target is still bound, so that the mode under test applies
        // to the fill alone.
        g_renderContext->setCompositionMode(0);
        target->release();

        uint8_t expected[4];
        for (int i = 0; i < 4; ++i) {
            // Mode 0 for red: 51 * 0.251 + 100 * 0.749 = 87.7, so 88 is expected.
            if (c.mode == 0)
                expected[i] = blendChannel(i < 3 ? s[i] * s[3] + d[i] * (1 - s[3]) : s[3] + d[3]);
            else
                expected[i] = blendChannel(c.channel(s[i], d[i], s[3], d[3]));
        }
        const uint32_t got = pixelAt(*target, 2, 2);
        // Red sits in the lowest byte and alpha in the highest, so channel i is found 8 * i bits
        // up. The tolerance of 1 allows for the GL rounding its blend differently from lround.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(int((got >> (8 * i)) & 0xff), int(expected[i]), 1)
                << "mode " << c.mode << " channel " << i << " got " << describe(got);
    }
}

TEST_F(RenderContextTest, UnknownCompositionModeLeavesTheBlendFunction)
{
    // Mode 3 goes first because its factors, one and zero, differ from the default ones: if mode 7
    // fell back to the default, the source factor would read GL_SRC_ALPHA.
    g_renderContext->setCompositionMode(3);
    g_renderContext->setCompositionMode(7);
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_ONE);
    EXPECT_EQ(destination, GL_ZERO);
    // A known mode must still take effect after an unknown one has been ignored.
    g_renderContext->setCompositionMode(0);
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_SRC_ALPHA);
}

TEST_F(RenderContextTest, ClipRectangleIsFlippedToTheBottomLeftOrigin)
{
    auto big = makeTarget(Size(800, 600));
    big->bind();
    // Corners are inclusive: 10 to 109 is 100 wide and 20 to 69 is 50 high. Counted from the
    // bottom, the box starts at 600 - 20 - 50 = 530.
    g_renderContext->setClipRect(Rect::fromCorners(10, 20, 109, 69));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // An invalid rectangle means no clipping at all, not an empty clip, so the scissor test goes
    // off.
    g_renderContext->setClipRect(Rect());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    big->release();

    // Drawn through a clip, only the clipped pixels change, top-down as drawn.
    auto target = makeTarget(Size(40, 30));
    target->bind();
    g_renderContext->setClipRect(Rect::fromCorners(5, 10, 14, 19));
    fill(Rect(0, 0, 40, 30), Color::red);
    g_renderContext->setClipRect(Rect());
    target->release();
    const auto pixels = readPixels(*target);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The bounds are compared with <= because the clip's corners belong to it: 10 x 10
            // pixels turn red.
            const bool inside = x >= 5 && x <= 14 && y >= 10 && y <= 19;
            // An assertion rather than an expectation, so that a wrong clip reports one pixel and
            // not up to 1200.
            ASSERT_EQ(pixels[size_t(y) * 40 + size_t(x)], inside ? rgba(255, 0, 0) : 0u) << x << "," << y;
        }
    }
}

TEST_F(RenderContextTest, OpacityTransformAndAlphaWriting)
{
    auto target = makeTarget(Size(16, 16));
    target->bind();
    // Mode 3 stores the source unchanged, so opacity can be read straight from the target's alpha
    // without any blending mixed in.
    g_renderContext->setCompositionMode(3);
    g_renderContext->setOpacity(0.5f);
    fill(Rect(0, 0, 2, 2), Color::white);
    g_renderContext->setOpacity(1.0f);
    // The translation stands in the last three values: the unit rectangle at the origin lands on
    // pixel (10, 5).
    g_renderContext->setTransformMatrix(Matrix3({1, 0, 0, 0, 1, 0, 10, 5, 1}));
    fill(Rect(0, 0, 1, 1), Color::green);
    g_renderContext->setTransformMatrix(Matrix3::identity());
    // With alpha writing off the alpha channel keeps what it had.
    g_renderContext->setAlphaWriting(false);
    // With mode 3 an alpha of 10 would be stored; the masked channel keeps the 0 it had, while the
    // blue is still written.
    fill(Rect(4, 0, 1, 1), Color(0, 0, 255, 10));
    g_renderContext->setCompositionMode(0);
    target->release();

    const uint32_t half = pixelAt(*target, 1, 1);
    EXPECT_EQ(half & 0xffffff, 0xffffffu);
    // Half of 255 is 127.5, which may be stored as 127 or 128. The colour bytes stay full, so
    // opacity scales alpha only.
    EXPECT_NEAR(int(half >> 24), 128, 1);
    EXPECT_EQ(pixelAt(*target, 10, 5), Color::green.rgba());
    EXPECT_EQ(pixelAt(*target, 0, 0) >> 24, half >> 24) << "translated rect left the origin alone";
    EXPECT_EQ(pixelAt(*target, 4, 0), rgba(0, 0, 255, 0));
}

TEST_F(RenderContextTest, ResetStateRestoresDefaultsButKeepsTextureAndProjection)
{
    auto texture = makeTexture(Size(2, 2), {rgba(1, 2, 3), rgba(1, 2, 3), rgba(1, 2, 3), rgba(1, 2, 3)});
    auto target = makeTarget(Size(50, 50));
    target->bind();
    RenderContext& context = *g_renderContext;
    context.setTexture(texture);
    context.setCompositionMode(3);
    context.setClipRect(Rect(1, 1, 10, 10));
    context.setOpacity(0.25f);
    context.setColor(Color::red);
    // Switched on explicitly so that the reset has something to turn off, both in the context's
    // flag and in the GL's mask.
    context.setAlphaWriting(true);
    const Matrix3 projection = context.getProjectionMatrix();
    context.resetState();

    EXPECT_EQ(context.getCompositionMode(), 0);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(context.getClipRect().isValid());
    EXPECT_EQ(context.getOpacity(), 1.0f);
    EXPECT_EQ(context.getColor(), Color::white);
    EXPECT_FALSE(context.isAlphaWriting());
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[3]);
    // Texture and projection survive the reset, so code that resets in the middle of a bound
    // target keeps its coordinates, but must unset the texture itself.
    EXPECT_EQ(context.getTextureId(), texture->getId());
    EXPECT_EQ(context.getProjectionMatrix(), projection);
    target->release();
}

TEST_F(RenderContextTest, SameResolutionKeepsTheProjectionWhateverIsPassed)
{
    RenderContext& context = *g_renderContext;
    context.setResolution(Size(320, 200));
    const Matrix3 projection = context.getProjectionMatrix();
    EXPECT_EQ(projection, Matrix3::orthographic(Size(320, 200)));
    // The size is unchanged, so the matrix passed along is dropped. A caller can't use this call
    // to replace the projection at the same resolution.
    context.setResolution(Size(320, 200), Matrix3({3, 0, 0, 0, 3, 0, 0, 0, 1}));
    EXPECT_EQ(context.getProjectionMatrix(), projection);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
}

TEST_F(RenderContextTest, DrawsThatMustNotHappen)
{
    auto target = makeTarget(Size(8, 8));
    target->bind();
    RenderContext& context = *g_renderContext;
    // A draw that does happen comes first, to give the current program a known value; a skipped
    // draw is then recognised by that value staying put.
    fill(Rect(0, 0, 1, 1), Color::white);
    const PainterShaderProgram* last = context.getCurrentProgram();
    ASSERT_EQ(last, context.getDrawSolidColorProgram().get());

    // An empty buffer draws nothing and picks no program.
    context.setTexture(makeTexture(Size(1, 1), {rgba(9, 9, 9)}));
    // A texture is bound here, so the empty buffer is the only reason left for skipping the draw.
    context.drawCoords(CoordsBuffer());
    EXPECT_EQ(context.getCurrentProgram(), last);

    // A textured draw without a bound texture is skipped.
    context.setTexture(nullptr);
    CoordsBuffer textured;
    // The second rectangle gives the buffer texture coordinates, which makes this a textured draw;
    // it must not fall back to a solid fill when no texture is bound.
    textured.addRect(Rect(2, 2, 4, 4), Rect(0, 0, 1, 1));
    context.drawCoords(textured);
    EXPECT_EQ(context.getCurrentProgram(), last);
    target->release();
    // Pixel (3, 3) lies inside the skipped rectangle and outside the first fill, so anything but 0
    // means that the draw went through.
    EXPECT_EQ(pixelAt(*target, 3, 3), 0u);
}

TEST_F(RenderContextTest, TexturedDrawSamplesTexelsThroughTheTextureMatrix)
{
    // 2 x 2 texture, each texel a colour; drawn scaled to 4 x 4 with nearest sampling.
    const std::vector<uint32_t> texels = {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(255, 255, 255)};
    auto texture = makeTexture(Size(2, 2), texels);
    auto target = makeTarget(Size(4, 4));
    target->bind();
    g_renderContext->setTexture(texture);
    CoordsBuffer coords;
    // The source rectangle is in texels, not in 0 to 1; the context's texture matrix does the
    // scaling for the sampler.
    coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2));
    g_renderContext->drawCoords(coords);
    target->release();
    const auto pixels = readPixels(*target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[size_t(y) * 4 + size_t(x)], texels[size_t(y / 2) * 2 + size_t(x / 2)]) << x << "," << y;
}

TEST_F(RenderContextTest, LineStripDrawsWithTheLineProgram)
{
    auto target = makeTarget(Size(10, 10));
    target->bind();
    g_renderContext->setColor(Color::blue);
    // The floats are x, y pairs, so a count of 2 uses all four. The half puts the line through the
    // pixel centres of row 4.
    g_renderContext->drawLine({0.5f, 4.5f, 9.5f, 4.5f}, 2, 1);
    // A count beyond the floats given draws nothing.
    g_renderContext->drawLine({0.5f, 7.5f, 9.5f, 7.5f}, 3, 1);
    target->release();
    EXPECT_EQ(pixelAt(*target, 5, 4), Color::blue.rgba());
    EXPECT_EQ(pixelAt(*target, 5, 2), 0u);
    EXPECT_EQ(pixelAt(*target, 5, 7), 0u);
    EXPECT_EQ(g_renderContext->getCurrentProgram(), g_renderContext->getDrawLineProgram().get());
}

// The map light multiplies what the built-in programs draw inside its area by the
// light texel under each pixel: draws wholly inside, across the edge (lit inside
// only) and moved in by their transform; a program of the caller's and a cleared
// light draw as they are.
TEST_F(RenderContextTest, MapLightMultipliesBuiltInDrawsInsideItsArea)
{
    RenderContext& context = *g_renderContext;
    // Two texels over window columns 2..3 and 4..5 (nearest sampling).
    auto light = makeTexture(Size(2, 1), {rgba(255, 128, 0), rgba(64, 255, 255)});
    // Maps a window x to 0.25 * x - 0.5: the centre of column 2 gives 0.125 and that of column 3
    // gives 0.375, both in the first texel; columns 4 and 5 give 0.625 and 0.875, in the second.
    const Matrix3 windowToLight({0.25f, 0, 0, 0, 0.25f, 0, -0.5f, 0, 1});
    auto white = makeTexture(Size(1, 1), {rgba(255, 255, 255)});
    auto target = makeTarget(Size(8, 4));
    // Runs one draw with the light on and returns the pixels. The light is set after the target is
    // bound and cleared before it is released, so no case leaves it on for the next.
    const auto drawn = [&](const std::function<void()>& draw) {
        target->bind();
        context.setMapLight(light->getId(), windowToLight, Rect(2, 0, 4, 4));
        draw();
        context.clearMapLight();
        target->release();
        return readPixels(*target);
    };
    const Color base(200, 100, 50, 255);
    // Each channel is base * light / 255. Left: 200, 100 * 128 / 255 = 50, and 0. Right: 200 * 64
    // / 255 = 50, with 100 and 50 unchanged.
    const uint32_t unlit = rgba(200, 100, 50), left = rgba(200, 50, 0), right = rgba(50, 100, 50);

    const auto across = drawn([&] { fill(Rect(0, 0, 8, 4), base); });
    // The fill spans columns 0 to 7 and the light only 2 to 5, so the context picks the edge
    // program, which decides per pixel whether to light.
    EXPECT_EQ(context.getCurrentProgram(), context.getDrawLitEdgeSolidColorProgram().get());
    const uint32_t row[8] = {unlit, unlit, left, left, right, right, unlit, unlit};
    // An offset of 8 is one full row of the target, so this reads row 1.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(across[size_t(8 + x)], row[x]) << x << ": " << describe(across[size_t(8 + x)]);

    const auto inside = drawn([&] {
        context.setTexture(white);
        context.setColor(base);
        CoordsBuffer coords;
        // The rectangle equals the light's area exactly, which still counts as wholly inside. The
        // white texel leaves the base colour as it is, so the results match those of the solid
        // fill.
        coords.addRect(Rect(2, 0, 4, 4), Rect(0, 0, 1, 1));
        context.drawCoords(coords);
        context.setColor(Color::white);
    });
    EXPECT_EQ(context.getCurrentProgram(), context.getDrawLitTexturedProgram().get());
    EXPECT_EQ(inside[2], left);
    EXPECT_EQ(inside[5], right);
    EXPECT_EQ(inside[0], 0u);

    const auto moved = drawn([&] {
        // Untransformed, columns 0 and 1 lie outside the light; moved by 3 they become 3 and 4,
        // one under each texel. The choice of program must therefore use the transformed bounds.
        context.setTransformMatrix(Matrix3({1, 0, 0, 0, 1, 0, 3, 0, 1}));
        fill(Rect(0, 0, 2, 4), base);
        context.setTransformMatrix(Matrix3::identity());
    });
    EXPECT_EQ(context.getCurrentProgram(), context.getDrawLitSolidColorProgram().get());
    EXPECT_EQ(moved[3], left);
    EXPECT_EQ(moved[4], right);

    const auto ownProgram = drawn([&] {
        // Even a built-in program counts as the caller's own once it is set explicitly, and is
        // then drawn unlit. Passing null hands the choice back to the context.
        context.setShaderProgram(context.getDrawSolidColorProgram().get());
        fill(Rect(0, 0, 8, 4), base);
        context.setShaderProgram(nullptr);
    });
    EXPECT_EQ(ownProgram[3], unlit);
    EXPECT_EQ(ownProgram[4], unlit);

    // Drawn without the helper, after its last call has cleared the light: column 3, lit before,
    // now shows the plain base colour.
    target->bind();
    fill(Rect(0, 0, 8, 4), base);
    target->release();
    EXPECT_FALSE(context.hasMapLight());
    EXPECT_EQ(pixelAt(*target, 3, 1), unlit);
}

} // namespace
