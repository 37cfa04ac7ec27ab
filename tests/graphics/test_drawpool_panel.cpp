// A target that keeps its picture from one pass to the next (a window whose swaps
// copy the back buffer): passes in which only the map panel can have changed draw
// the panel alone, and every pass shows exactly what a pass drawing the whole
// target shows; so does a map frame filled into the other texture of the map's
// buffer after a pass and shown by the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "glcontext.h"
#include "graphics/glapi.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "support/gamescreenpools.h"

namespace {

using gltest::GLTest;
using gltest::rgba;

constexpr uint32_t Red = rgba(255, 0, 0);
constexpr uint32_t Green = rgba(0, 255, 0);
constexpr uint32_t Blue = rgba(0, 0, 255);
constexpr uint32_t Grey = rgba(60, 60, 60);
constexpr uint32_t Yellow = rgba(255, 255, 0);

struct PanelPassTest : GLTest
{
    static constexpr int Width = 64;
    static constexpr int Height = 48;
    const Rect panel{16, 8, 32, 32};

    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        g_graphics.setViewportSize(Size(Width, Height));
        testsupport::addGameScreenPools(manager, Size(32, 32), Size(Width, Height));
        target = makeTarget(Size(Width, Height));
        target->setClearOnBind(false);
        manager.setBackBufferKept(true);
    }
    void TearDown() override
    {
        manager.terminate();
        GLTest::TearDown();
    }

    void recordInterface(const std::function<void()>& after = {}, int widgetX = 2)
    {
        manager.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                manager.addFilledRect(Rect(0, 0, Width, Height), Color(Grey));
                manager.addFilledRect(Rect(widgetX, 2, 8, 8), Color(Yellow));
                manager.addTransparentRect(panel);
                if (after)
                    after();
            },
            {}, Rect(0, 0, Width, Height));
    }
    // A map frame with a square at step, and a name at its place on the window.
    void recordMap(int step, const Rect& name)
    {
        manager.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
            manager.preDraw(
                DrawPoolType::MAP,
                [&] {
                    manager.addFilledRect(Rect(0, 0, 32, 32), Color(Red));
                    manager.addFilledRect(Rect(step % 28, (step * 3) % 28, 4, 4), Color(Blue));
                },
                {}, panel, Rect(0, 0, 32, 32), Color::black);
            const DrawPoolType previous = manager.selectOpenPool(DrawPoolType::CREATURE_INFORMATION);
            if (name.isValid())
                manager.addFilledRect(name, Color(Green));
            manager.selectOpenPool(previous);
        });
    }
    std::vector<uint32_t> pass()
    {
        target->bind();
        manager.draw();
        target->release();
        return readPixels(*target);
    }
    // The map's pool, and where a map step's name goes.
    DrawPool& mapPool() { return *manager.get(DrawPoolType::MAP); }
    static Rect nameAt(int step) { return Rect(20 + step % 8, 12, 6, 2); }
    // A main-loop pass followed, as before the swap, by the map's next frame filled
    // ahead (when there is one); the pass's picture.
    std::vector<uint32_t> pass(bool thenFillAhead)
    {
        target->bind();
        manager.draw();
        if (thenFillAhead)
            manager.fillAhead();
        target->release();
        return readPixels(*target);
    }
    std::vector<uint32_t> wholePass()
    {
        manager.requestWholeFrame();
        return pass();
    }
    static size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }
    // The pass, then the same lists drawn again over the whole target: the two
    // pictures must be the same. Answers whether the pass drew the panel alone.
    bool passMatchesWholeDraw(const std::string& what)
    {
        const uint64_t before = manager.getPanelPassCount();
        const auto drawn = pass();
        const bool panelOnly = manager.getPanelPassCount() != before;
        manager.requestWholeFrame();
        const auto whole = pass();
        EXPECT_EQ(manager.getPanelPassCount(), before + (panelOnly ? 1 : 0)) << what;
        EXPECT_EQ(differing(drawn, whole), 0u) << what << (panelOnly ? " (panel alone)" : " (whole)");
        return panelOnly;
    }

    DrawPoolManager manager;
    FrameBufferPtr target;
};

TEST_F(PanelPassTest, OnlyTheMapChangingDrawsThePanelAloneAndTheWindowStaysExact)
{
    recordInterface();
    recordMap(0, Rect(20, 12, 6, 2));
    EXPECT_FALSE(passMatchesWholeDraw("the first pass"));
    for (int step = 1; step < 6; ++step) {
        recordMap(step, Rect(20 + step, 12 + step, 6, 2));
        EXPECT_TRUE(passMatchesWholeDraw("map step " + std::to_string(step)));
    }
    // Nothing new at all: the panel again.
    EXPECT_TRUE(passMatchesWholeDraw("a pass with no new frame"));
    const auto pixels = pass();
    EXPECT_EQ(pixels[3 * Width + 3] | 0xFF000000u, Yellow) << "the interface's band kept from the passes before";
    EXPECT_EQ(pixels[20 * Width + 5] | 0xFF000000u, Grey);
}

TEST_F(PanelPassTest, AnythingThatMayChangeTheRestDrawsTheWholeWindow)
{
    struct Case
    {
        const char* what;
        std::function<void(PanelPassTest&)> change;
        bool panelOnly;
    };
    const Case cases[] = {
        {"a map step", [](PanelPassTest& t) { t.recordMap(7, Rect(20, 12, 6, 2)); }, true},
        {"the interface unchanged, recorded again", [](PanelPassTest& t) { t.recordInterface(); }, true},
        {"the interface changed", [](PanelPassTest& t) { t.recordInterface({}, 4); }, false},
        {"a widget over the panel",
         [](PanelPassTest& t) { t.recordInterface([&] { t.manager.addFilledRect(Rect(30, 20, 4, 4), Color(Yellow)); }); },
         false},
        {"the hole back", [](PanelPassTest& t) { t.recordInterface(); }, false},
        {"a name reaching over the panel's edge", [](PanelPassTest& t) { t.recordMap(8, Rect(12, 4, 8, 6)); }, false},
        {"the name back inside: the pass before drew outside", [](PanelPassTest& t) { t.recordMap(9, Rect(20, 12, 6, 2)); },
         false},
        {"then a map step again", [](PanelPassTest& t) { t.recordMap(10, Rect(20, 12, 6, 2)); }, true},
        {"the window exposed", [](PanelPassTest& t) { t.manager.requestWholeFrame(); }, false},
        {"a window that does not keep its buffer",
         [](PanelPassTest& t) {
             t.manager.setBackBufferKept(false);
             t.recordMap(11, Rect(20, 12, 6, 2));
         },
         false},
        {"and the next pass there", [](PanelPassTest& t) { t.recordMap(12, Rect(20, 12, 6, 2)); }, false},
        {"kept again: whole first", [](PanelPassTest& t) { t.manager.setBackBufferKept(true); }, false},
        {"and then the panel", [](PanelPassTest& t) { t.recordMap(13, Rect(20, 12, 6, 2)); }, true},
    };
    recordInterface();
    recordMap(0, Rect(20, 12, 6, 2));
    passMatchesWholeDraw("the first pass");
    for (const Case& c : cases) {
        c.change(*this);
        EXPECT_EQ(passMatchesWholeDraw(c.what), c.panelOnly) << c.what;
    }
}

TEST_F(PanelPassTest, AResizedViewportDrawsTheWholeWindow)
{
    recordInterface();
    recordMap(0, Rect(20, 12, 6, 2));
    pass();
    recordMap(1, Rect(20, 12, 6, 2));
    EXPECT_TRUE(passMatchesWholeDraw("a map step"));
    g_graphics.setViewportSize(Size(Width, Height - 1));
    const uint64_t before = manager.getPanelPassCount();
    recordMap(2, Rect(20, 12, 6, 2));
    pass();
    EXPECT_EQ(manager.getPanelPassCount(), before) << "the new size is drawn whole";
    g_graphics.setViewportSize(Size(Width, Height));
}

TEST_F(PanelPassTest, TheNextFrameIsFilledAheadAndShownByTheNextPassWithoutFillingAgain)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    recordInterface();
    recordMap(0, nameAt(0));
    const auto first = pass(true);
    EXPECT_FALSE(manager.fillAhead()) << "no new map frame";
    // The map's picture as a map screenshot reads it.
    const auto readMap = [&] {
        std::vector<uint32_t> pixels;
        mapPool().readShownPicture([&](FrameBuffer& frameBuffer) { pixels = readPixels(frameBuffer); });
        return pixels;
    };
    const auto firstMap = readMap();

    // The next frame, come after the pass was drawn: filled into the other texture
    // while the target still shows the pass's picture.
    recordMap(1, nameAt(1));
    target->bind();
    EXPECT_TRUE(manager.fillAhead());
    target->release();
    EXPECT_EQ(differing(readPixels(*target), first), 0u) << "the picture drawn before is untouched";
    EXPECT_TRUE(mapPool().hasFrameFilledAhead());
    EXPECT_FALSE(mapPool().hasFrame());
    EXPECT_TRUE(manager.hasNewFrame(false)) << "a frame filled ahead still has to be shown";
    EXPECT_FALSE(manager.fillAhead()) << "filled once";
    EXPECT_EQ(differing(readMap(), firstMap), 0u) << "what is read of the map meanwhile is the picture shown";

    const uint64_t fills = mapPool().getFillCount();
    const auto second = pass();
    EXPECT_EQ(mapPool().getFillCount(), fills) << "shown without filling the buffer again";
    EXPECT_FALSE(mapPool().hasFrameFilledAhead());
    EXPECT_FALSE(manager.hasNewFrame(false));
    EXPECT_NE(differing(second, first), 0u) << "the frame filled ahead is the one shown";
    EXPECT_EQ(differing(second, wholePass()), 0u) << "the same picture as the frame drawn the usual way";
    EXPECT_NE(differing(readMap(), firstMap), 0u) << "the map read once its frame is shown";
}

TEST_F(PanelPassTest, FramesFilledAheadPassAfterPassShowEachFrameExactly)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    recordInterface();
    recordMap(0, nameAt(0));
    pass();
    for (int step = 1; step < 6; ++step) {
        recordMap(step, nameAt(step));
        target->bind();
        EXPECT_TRUE(manager.fillAhead()) << "step " << step;
        target->release();
        const uint64_t panelPasses = manager.getPanelPassCount();
        const auto shown = pass();
        EXPECT_GT(manager.getPanelPassCount(), panelPasses) << "step " << step;
        EXPECT_EQ(differing(shown, wholePass()), 0u) << "step " << step;
    }
}

// Taken together with the map's frame filled ahead, the other pools' frames of its
// build are held for the next pass: the producer may build the frame after it at
// once, and the next pass shows the held build whole, not a newer frame of one pool
// beside the held map (the names of one step over the map of the step before).
TEST_F(PanelPassTest, FramesTakenAheadTogetherAreShownTogetherWhileTheNextBuildWaits)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    DrawPool& names = *manager.get(DrawPoolType::CREATURE_INFORMATION);
    recordInterface();
    recordMap(0, nameAt(0));
    pass();

    recordMap(1, nameAt(1));
    target->bind();
    ASSERT_TRUE(manager.fillAhead(true));
    target->release();
    EXPECT_TRUE(manager.holdsFramesAhead());
    EXPECT_FALSE(names.hasFrame()) << "the names of the build taken with the map";
    EXPECT_TRUE(manager.hasNewFrame(false));

    // The next build, committed while the held one waits for its pass.
    recordMap(2, nameAt(2));
    ASSERT_TRUE(mapPool().hasFrame());
    ASSERT_TRUE(names.hasFrame());
    target->bind();
    manager.draw();
    EXPECT_TRUE(manager.fillAhead(true));
    target->release();
    const auto first = readPixels(*target);
    EXPECT_TRUE(mapPool().hasFrameFilledAhead()) << "the next build filled ahead after the held one";
    EXPECT_TRUE(manager.holdsFramesAhead());
    EXPECT_FALSE(names.hasFrame());
    const auto second = pass();
    EXPECT_FALSE(manager.holdsFramesAhead());
    EXPECT_FALSE(manager.hasNewFrame(false));

    // Each build drawn the usual way.
    recordMap(1, nameAt(1));
    EXPECT_EQ(differing(first, wholePass()), 0u) << "the held build, map and names";
    recordMap(2, nameAt(2));
    EXPECT_EQ(differing(second, wholePass()), 0u) << "the build after it";
}

// While a producer is building, the map's frame may be committed before the others
// of its build: it is filled ahead alone, and the next pass takes the rest.
TEST_F(PanelPassTest, AMapFrameFilledAheadDuringABuildTakesNothingElse)
{
    if (!glapi::hasFramebuffers())
        GTEST_SKIP() << "no frame buffer objects";
    recordInterface();
    recordMap(0, nameAt(0));
    pass();
    recordMap(1, nameAt(1));
    manager.setBuilding(true);
    target->bind();
    EXPECT_TRUE(manager.fillAhead(true));
    target->release();
    manager.setBuilding(false);
    EXPECT_FALSE(manager.holdsFramesAhead());
    EXPECT_TRUE(manager.get(DrawPoolType::CREATURE_INFORMATION)->hasFrame()) << "left to the next pass";
    const auto shown = pass();
    EXPECT_FALSE(manager.get(DrawPoolType::CREATURE_INFORMATION)->hasFrame());
    EXPECT_EQ(differing(shown, wholePass()), 0u);
}

TEST_F(PanelPassTest, APanelPassReplacesWhateverThePanelHeldInEveryChannel)
{
    recordInterface();
    recordMap(0, nameAt(0));
    pass();
    // Something left in the panel since the last pass, alpha included: the panel's
    // pass clears what its map picture does not write.
    target->bind();
    glEnable(GL_SCISSOR_TEST);
    glScissor(panel.left(), Height - panel.bottom() - 1, panel.width(), panel.height());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    target->release();

    recordMap(3, nameAt(3));
    const uint64_t panelPasses = manager.getPanelPassCount();
    const auto drawn = pass();
    ASSERT_GT(manager.getPanelPassCount(), panelPasses) << "the pass drew the panel alone";
    const auto whole = wholePass();
    EXPECT_EQ(differing(drawn, whole), 0u);
    const uint32_t inside = drawn[size_t((panel.top() + 2) * Width + panel.left() + 2)];
    EXPECT_EQ(inside, whole[size_t((panel.top() + 2) * Width + panel.left() + 2)]) << gltest::describe(inside);
}

} // namespace
