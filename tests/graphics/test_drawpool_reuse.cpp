// What keeps a steady frame free of allocations: each batch gets back the coords
// buffer (and so the room) it had three frames before, through flushes, draw
// orders and joined batches; temporary frame buffers are recorded as steps of the
// pool that carry their own values.
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"

namespace {

struct DrawPoolReuseTest : ::testing::Test
{
    DrawPoolReuseTest()
    {
        g_clock.setMicrosForTesting(10'000'000);
        manager.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        manager.setPool(DrawPoolType::MAP, std::make_unique<DrawPool>(DrawPoolType::MAP));
    }
    ~DrawPoolReuseTest() override { manager.terminate(); }

    DrawPool& pool(DrawPoolType type) { return *manager.get(type); }

    DrawPoolManager manager;
    const Color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
};

TEST_F(DrawPoolReuseTest, SteadyFramesGiveEachBatchTheBufferAndRoomItHadBefore)
{
    DrawPool& light = pool(DrawPoolType::LIGHT);
    const auto rects = [&](int count, const Color& color) {
        for (int i = 0; i < count; ++i)
            manager.addFilledRect(Rect(i, 0, 4, 4), color);
    };
    // Batches of very different sizes, out of creation order in the committed
    // list, and one batch joined into a flushed one.
    const auto scene = [&] {
        manager.setDrawOrder(DrawOrder::THIRD);
        rects(1, red);
        manager.setDrawOrder(DrawOrder::FIRST);
        rects(40, blue);
        manager.flush();
        rects(25, red); // joins the flushed red batch at the commit
        manager.setDrawOrder(DrawOrder::SECOND);
        rects(3, green); // joins the green batch of order 0 at the commit
        manager.setDrawOrder(DrawOrder::FIRST);
        rects(60, green);
    };
    struct Seen
    {
        const CoordsBuffer* buffer;
        const float* vertices;
        size_t count;
    };
    std::vector<std::vector<Seen>> frames;
    for (int i = 0; i < 12; ++i) {
        manager.preDraw(DrawPoolType::LIGHT, scene);
        ASSERT_TRUE(light.takeFrame());
        std::vector<Seen> seen;
        for (const auto& object : light.getRenderingList())
            seen.push_back({object.coords.get(), object.coords->getVertexArray().data().data(),
                            object.coords->getVertexCount()});
        frames.push_back(seen);
    }
    ASSERT_EQ(frames.back().size(), 3u) << "blue, red with the joined red, green with the joined green";
    EXPECT_EQ(frames.back()[1].count, 6u * 26);
    EXPECT_EQ(frames.back()[2].count, 6u * 63);
    // Three frames are alive at once, so a buffer comes back every third frame.
    for (size_t f = 6; f < frames.size(); ++f) {
        for (size_t k = 0; k < frames[f].size(); ++k) {
            EXPECT_EQ(frames[f][k].buffer, frames[f - 3][k].buffer) << "frame " << f << ", batch " << k;
            EXPECT_EQ(frames[f][k].vertices, frames[f - 3][k].vertices)
                << "frame " << f << ", batch " << k << ": the buffer had to grow again";
        }
    }
}

TEST_F(DrawPoolReuseTest, DiscardedFrameHandsItsBuffersToTheNextInOrder)
{
    // A frame-buffer pool discards an unchanged frame; the next frame takes the
    // same buffers in the same order.
    auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    foreground->setFrameBuffer(std::make_shared<FrameBuffer>());
    foreground->setRefreshDelay(100);
    manager.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
    DrawPool& fg = pool(DrawPoolType::FOREGROUND);
    std::vector<const CoordsBuffer*> buffers;
    const auto scene = [&] {
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.addFilledRect(Rect(0, 0, 8, 8), blue);
        manager.addFilledRect(Rect(0, 0, 2, 2), green);
        buffers.clear();
        for (const auto& object : fg.getObjects(DrawOrder::FIRST))
            buffers.push_back(object.coords.get());
    };
    fg.repaint();
    manager.preDraw(DrawPoolType::FOREGROUND, scene);
    ASSERT_TRUE(fg.takeFrame());
    manager.preDraw(DrawPoolType::FOREGROUND, scene);
    ASSERT_FALSE(fg.hasFrame()) << "unchanged within the refresh delay";
    const auto discarded = buffers;
    manager.preDraw(DrawPoolType::FOREGROUND, scene);
    EXPECT_EQ(buffers, discarded);
}

TEST_F(DrawPoolReuseTest, FrameBufferStepsAreActionsInTheActionListWithTheEnclosingState)
{
    DrawPool& map = pool(DrawPoolType::MAP);
    manager.preDraw(DrawPoolType::MAP, [&] {
        manager.setDrawOrder(DrawOrder::FIFTH);
        manager.setOpacity(0.5f);
        manager.setClipRect(Rect(1, 2, 30, 40));
        manager.bindFrameBuffer(Size(16, 8));
        manager.setOpacity(0.25f);
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.releaseFrameBuffer(Rect(5, 6, 16, 8), FrameBuffer::FlipNone);

        const auto& steps = map.getObjects(DrawOrder::THIRD);
        ASSERT_EQ(steps.size(), 2u) << "the map pool's actions go to order 2 whatever the order";
        for (const auto& step : steps) {
            EXPECT_TRUE(step.isAction());
            EXPECT_FALSE(step.coords);
        }
        EXPECT_EQ(steps[0].frameBufferStep.kind, DrawPool::FrameBufferStep::Bind);
        EXPECT_EQ(steps[0].frameBufferStep.size, Size(16, 8));
        EXPECT_EQ(steps[1].frameBufferStep.kind, DrawPool::FrameBufferStep::Release);
        EXPECT_EQ(steps[1].frameBufferStep.dest, Rect(5, 6, 16, 8));
        EXPECT_EQ(steps[0].frameBufferStep.index, steps[1].frameBufferStep.index);
        EXPECT_FLOAT_EQ(steps[1].state.opacity, 0.5f) << "drawn with the state around the bind";
        EXPECT_EQ(steps[1].state.clipRect, Rect(1, 2, 30, 40));
        ASSERT_EQ(map.getObjects(DrawOrder::FIFTH).size(), 1u);
        EXPECT_FLOAT_EQ(map.getObjects(DrawOrder::FIFTH)[0].state.opacity, 0.25f);
    });
}

} // namespace
