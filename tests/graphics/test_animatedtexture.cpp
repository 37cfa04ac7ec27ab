// Animated textures: frame advance and loops on a driven clock, the repaint of the
// pool that shows them, independent frame walks and the refused size.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/timer.h"
#include "glcontext.h"
#include "graphics/animatedtexture.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"

using namespace gltest;

namespace {

// Runs each test on a clock that moves only when the test sets it, starting at 1,000,000 ms, so
// frame changes fall on exact milliseconds.
class AnimatedTextureTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        setMillis(1'000'000);
    }
    void TearDown() override
    {
        // The pools sit in a global manager and would otherwise stay for the next test. They go
        // before GLTest::TearDown(), so a GL error raised while dropping them is still reported.
        for (auto type : {DrawPoolType::MAP, DrawPoolType::FOREGROUND})
            g_drawPools.setPool(type, nullptr);
        GLTest::TearDown();
    }

    static void setMillis(int64_t millis) { g_clock.setMicrosForTesting(millis * 1000); }

    // Makes one 2 x 2 frame for each duration, with the frame's index as the red value of its
    // first pixel. Passing 0 for loops means it never finishes.
    static std::shared_ptr<AnimatedTexture> make(std::vector<uint16_t> durations, uint16_t loops)
    {
        std::vector<ImagePtr> frames;
        for (size_t i = 0; i < durations.size(); ++i)
            frames.push_back(makeImage(Size(2, 2), {rgba(uint8_t(i), 0, 0)}));
        return std::make_shared<AnimatedTexture>(Size(2, 2), frames, std::move(durations), loops);
    }

    // The frame index the animated texture shows, by its GL name.
    static int shown(const AnimatedTexture& texture)
    {
        // Works because each created frame has a GL texture of its own. The result is -1 when no
        // frame matches.
        for (size_t i = 0; i < texture.getFrameCount(); ++i)
            if (texture.getFrame(i)->getId() == texture.getId())
                return int(i);
        return -1;
    }
};

TEST_F(AnimatedTextureTest, FramesAdvanceAndAFinishedLoopRestsOnTheFirstFrame)
{
    auto texture = make({100, 100, 100}, 2);
    texture->create();
    ASSERT_EQ(texture->getFrameCount(), 3u);
    // create() alone selects no frame; the first updateAnimation() does.
    EXPECT_EQ(texture->getId(), 0u);
    texture->updateAnimation();
    EXPECT_EQ(shown(*texture), 0);

    std::vector<int> sequence;
    int64_t now = 1'000'000;
    // Each step looks twice: 99 ms after the last change the frame must be the same, and at 100 ms
    // it must move on. Three frames and two loops give 1, 2, 0 twice, and the last two steps stay
    // on 0.
    for (int step = 0; step < 8; ++step) {
        now += 99;
        setMillis(now);
        texture->updateAnimation();
        EXPECT_EQ(shown(*texture), sequence.empty() ? 0 : sequence.back()) << "a frame lasts its duration";
        now += 1;
        setMillis(now);
        texture->updateAnimation();
        sequence.push_back(shown(*texture));
    }
    EXPECT_EQ(sequence, (std::vector<int>{1, 2, 0, 1, 2, 0, 0, 0}));
    EXPECT_TRUE(texture->isFinished());

    // The clock stands still here, so the changes come from the zero durations alone. The first
    // call shows frame 0 and each later one moves on.
    auto endless = make({0, 0}, 0);
    endless->create();
    std::vector<int> frames;
    for (int i = 0; i < 7; ++i) {
        endless->updateAnimation();
        frames.push_back(shown(*endless));
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 0, 1, 0, 1, 0})) << "a duration of 0 changes on every call";
    EXPECT_FALSE(endless->isFinished());
}

TEST_F(AnimatedTextureTest, AFrameChangeRepaintsThePoolThatShowsIt)
{
    g_drawPools.setPool(DrawPoolType::MAP, std::make_unique<DrawPool>(DrawPoolType::MAP));
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::make_unique<DrawPool>(DrawPoolType::FOREGROUND));
    DrawPool& map = *g_drawPools.get(DrawPoolType::MAP);
    DrawPool& foreground = *g_drawPools.get(DrawPoolType::FOREGROUND);

    auto texture = make({10, 10}, 0);
    texture->create();
    texture->updateAnimation();
    // A texture not marked as on the map reports its change to the foreground pool.
    EXPECT_TRUE(foreground.isFrameChanged());
    EXPECT_FALSE(map.isFrameChanged());

    // Clears the change left by the first update, so the last check speaks only of the second one.
    foreground.resetFrameHash();
    foreground.resetFrameHash();
    texture->setOnMap(true);
    // Exactly the 10 ms that frame 0 lasts, so the next update changes the frame.
    setMillis(1'000'010);
    texture->updateAnimation();
    EXPECT_TRUE(map.isFrameChanged());
    EXPECT_FALSE(foreground.isFrameChanged());
}

TEST_F(AnimatedTextureTest, FrameWalkOfTheCallerAndFrameSettings)
{
    auto texture = make({0, 60000, 0}, 0);
    // The caller owns the index and the timer, so several users can walk the same frames at their
    // own pace. updateAnimation() is not called in this test, so the texture's own walk plays no
    // part.
    uint32_t index = 0;
    Timer timer;
    EXPECT_EQ(texture->getFrameTexture(index, timer), texture->getFrame(1)) << "frame 0 lasts 0 ms";
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(texture->getFrameTexture(index, timer), texture->getFrame(1)) << "frame 1 lasts a minute";
    // Frame 2 also lasts 0 ms, so the next call moves on at once and wraps round to frame 0.
    index = 2;
    EXPECT_EQ(texture->getFrameTexture(index, timer), texture->getFrame(0)) << "past the last frame comes the first";

    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->allowAtlasCache();
    for (size_t i = 0; i < texture->getFrameCount(); ++i) {
        EXPECT_TRUE(texture->getFrame(i)->isSmooth());
        EXPECT_TRUE(texture->getFrame(i)->isRepeat());
        EXPECT_TRUE(texture->getFrame(i)->canCacheInAtlas());
    }
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_FALSE(texture->canCacheInAtlas()) << "only the frames are drawn from atlases";
}

TEST_F(AnimatedTextureTest, RefusedSizeLeavesNoFrames)
{
    // One pixel above the limit, in width only. The single frame image is 1 x 1, so the refusal
    // can come only from the size passed to the constructor.
    const int tooLarge = g_graphics.getMaxTextureSize() + 1;
    LogCapture log;
    AnimatedTexture texture(Size(tooLarge, 1), {makeImage(Size(1, 1), {})}, {100}, 0);
    EXPECT_EQ(texture.getFrameCount(), 0u);
    EXPECT_EQ(log.count("Loading texture with size"), 1u);
    // With no frames, create() and updateAnimation() must do nothing rather than reach into an
    // empty list, and the frame walk returns null.
    texture.create();
    texture.updateAnimation();
    EXPECT_EQ(texture.getId(), 0u);
    uint32_t index = 0;
    Timer timer;
    EXPECT_EQ(texture.getFrameTexture(index, timer), nullptr);
}

} // namespace
