// Recording into draw pools on the producer side: batching, draw orders, flush,
// one-draw values, change detection of frame-buffer pools, transforms, the limits
// of the state and transform stacks, and recording with no pool selected.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <set>
#include <thread>

#include "core/clock.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "glcontext.h"

namespace {

using Objects = DrawPool::DrawObjects;

// A manager of its own with one pool of each kind the tests need: the texts pool
// (batching, no frame buffer), the light pool (no batching, no frame buffer), the
// map pool (frame buffer, actions in order 2) and the foreground pool (frame
// buffer, 100 ms refresh). No GL is involved: frame buffers are only markers here.
struct RecordingTest : ::testing::Test
{
    RecordingTest()
    {
        // Ten seconds, given in microseconds. From here refresh delays pass only when a test sets
        // the clock again, so the timing checks do not depend on how fast the machine runs.
        g_clock.setMicrosForTesting(10'000'000);
        auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
        texts->setBatching(true);
        texts->setRefreshDelay(2);
        auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
        map->setFrameBuffer(std::make_shared<FrameBuffer>());
        auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
        foreground->setFrameBuffer(std::make_shared<FrameBuffer>());
        foreground->setRefreshDelay(100);
        // The pools are configured before they are handed over: each move leaves the local pointer
        // null, and from then on the manager owns the pool.
        manager.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));
        manager.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        manager.setPool(DrawPoolType::MAP, std::move(map));
        manager.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
    }
    ~RecordingTest() override { manager.terminate(); }

    // Dereferences without a check, so it may only be asked for one of the four types the
    // constructor installed.
    DrawPool& pool(DrawPoolType type) { return *manager.get(type); }

    // Records one frame and answers the committed list the main thread takes
    // (empty when the frame was discarded).
    Objects frame(DrawPoolType type, const std::function<void()>& draw)
    {
        // The callback has finished when preDraw returns, so it may capture locals by reference.
        // Recording and taking happen on the same thread here, one after the other.
        manager.preDraw(type, draw);
        if (!pool(type).takeFrame())
            return {};
        // The caller gets its own list. An empty one is ambiguous: the frame may have been
        // discarded, or committed without any draws.
        return pool(type).getRenderingList();
    }

    static size_t vertices(const DrawPool::DrawObject& object)
    {
        // Actions carry no coordinate buffer and count as 0. A filled rectangle is two triangles,
        // so 6 vertices, and a result of 12 means two rectangles were joined.
        return object.coords ? object.coords->getVertexCount() : 0;
    }

    DrawPoolManager manager;
    const Color red{255, 0, 0}, blue{0, 0, 255};
};

TEST_F(RecordingTest, EqualStatesShareABatch)
{
    // Without batching only the last batch of the list is joined.
    Objects light = frame(DrawPoolType::LIGHT, [&] {
        manager.addFilledRect(Rect(0, 0, 10, 10), red);
        manager.addFilledRect(Rect(20, 0, 10, 10), red);
        manager.addFilledRect(Rect(40, 0, 10, 10), blue);
        manager.addFilledRect(Rect(60, 0, 10, 10), red);
    });
    // Red, red, blue, red gives batches of 12, 6 and 6 vertices. The last red rectangle may not
    // jump back over the blue one, since that would change what covers what.
    ASSERT_EQ(light.size(), 3u);
    EXPECT_EQ(vertices(light[0]), 12u);
    EXPECT_EQ(light[0].state.color, red);
    EXPECT_EQ(light[1].state.color, blue);
    EXPECT_EQ(vertices(light[2]), 6u);

    // A batching pool joins any earlier batch of the state.
    Objects texts = frame(DrawPoolType::FOREGROUND_MAP, [&] {
        manager.addFilledRect(Rect(0, 0, 10, 10), red);
        manager.addFilledRect(Rect(0, 20, 10, 10), blue);
        manager.addFilledRect(Rect(0, 40, 10, 10), red);
    });
    // The third rectangle joins the first across the blue one, giving 12 and 6. The picture stays
    // the same because these rectangles do not overlap.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(vertices(texts[0]), 12u);
    EXPECT_EQ(vertices(texts[1]), 6u);
}

TEST_F(RecordingTest, DrawOrdersFlushAndActionsKeepTheirPlace)
{
    std::vector<int> seen;
    Objects objects = frame(DrawPoolType::LIGHT, [&] {
        // The enumerators are one ahead of the order numbers used in the messages: FIRST is order
        // 0, SECOND is 1, FOURTH is 3. The higher order is recorded first to show that the commit
        // sorts by order and not by time.
        manager.setDrawOrder(DrawOrder::FOURTH);
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.setDrawOrder(DrawOrder::SECOND);
        manager.addFilledRect(Rect(0, 0, 4, 4), blue);
        // Fixes the place of the two draws so far. Without it, what is recorded next in order 0
        // would sort ahead of both.
        manager.flush();
        manager.setDrawOrder(DrawOrder::FIRST);
        // The action is only stored at this point. The checks look at its position in the list and
        // do not run it.
        manager.addAction([&] { seen.push_back(1); });
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
    });
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].state.color, blue) << "order 1 before order 3";
    EXPECT_EQ(objects[1].state.color, red);
    EXPECT_TRUE(objects[2].action) << "after the flush, order 0 comes after everything flushed";
    EXPECT_EQ(objects[3].state.color, red);
    // The red rectangles before and after the action have equal states, yet each keeps its own 6
    // vertices. Joining them would move one draw to the other side of whatever the action does.
    EXPECT_EQ(vertices(objects[1]), 6u) << "no join across the action";

    // The map pool puts actions into order 2 whatever the current order is.
    manager.preDraw(DrawPoolType::MAP, [&] {
        manager.setDrawOrder(DrawOrder::THIRD);
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.setDrawOrder(DrawOrder::FIRST);
        // The current order is FIRST, yet the action must land in THIRD, between the red and the
        // blue rectangle.
        manager.addAction([&] { seen.push_back(2); });
        manager.setDrawOrder(DrawOrder::THIRD);
        manager.addFilledRect(Rect(8, 0, 4, 4), blue);
        // The lists are read while the frame is still being recorded, because the commit turns the
        // separate order lists into a single one. Red, action and blue make three entries, with
        // the action at index 1.
        EXPECT_EQ(pool(DrawPoolType::MAP).getObjects(DrawOrder::THIRD).size(), 3u);
        EXPECT_TRUE(pool(DrawPoolType::MAP).getObjects(DrawOrder::THIRD)[1].action);
        EXPECT_TRUE(pool(DrawPoolType::MAP).getObjects(DrawOrder::FIRST).empty());
    });
}

TEST_F(RecordingTest, BatchesOfOneStateJoinAcrossListsAtCommit)
{
    Objects objects = frame(DrawPoolType::LIGHT, [&] {
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.setDrawOrder(DrawOrder::SECOND);
        manager.addFilledRect(Rect(8, 0, 4, 4), red);
    });
    // Each order list holds one red batch of 6 vertices. Laid end to end at the commit they become
    // neighbours with equal states, so they merge into one batch of 12.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(vertices(objects[0]), 12u);
}

// After a flush, draws of the last flushed batch's state still land where their
// order puts them: batches are (color, left edges of their rectangles in vertex order).
TEST_F(RecordingTest, DrawsAfterAFlushJoinTheFlushedBatchOnlyInTheirOrdersPlace)
{
    using Batches = std::vector<std::pair<Color, std::vector<float>>>;
    // One recorded call. When flush is set, the step only flushes, and its order and colour are
    // ignored.
    struct Step
    {
        DrawOrder order;
        bool red;
        bool flush = false;
    };
    const auto F = DrawOrder::FIRST, T = DrawOrder::THIRD;
    // In the first case the draws get left edges 0, 10, 20, 30 and 40. Red 10 has the flushed
    // batch's state but belongs to order THIRD, so it must follow blue 20. It ends up behind red
    // 30 and 40, the neighbouring batch from order FIRST.
    const struct
    {
        const char* name;
        DrawPoolType pool;
        std::vector<Step> steps;
        // Vertex order shows which batch a draw joined. In the third case red 20 was recorded in
        // order FIRST but stands after 10, because it joined the red batch already waiting in
        // order THIRD, which is drawn after blue 30.
        Batches expected;
    } cases[] = {
        {"a later order stays after the earlier one",
         DrawPoolType::LIGHT,
         {{F, true}, {F, true, true}, {T, true}, {F, false}, {F, true}, {F, true}},
         {{red, {0}}, {blue, {20}}, {red, {30, 40, 10}}}},
        {"the first order continues the flushed batch",
         DrawPoolType::LIGHT,
         {{F, true}, {F, true, true}, {F, true}, {T, false}, {F, true}},
         {{red, {0, 10, 30}}, {blue, {20}}}},
        {"a batching pool joins the batch of the state wherever it is",
         DrawPoolType::FOREGROUND_MAP,
         {{F, true}, {F, true, true}, {T, true}, {F, true}, {F, false}},
         {{red, {0}}, {blue, {30}}, {red, {10, 20}}}},
    };
    for (const auto& k : cases) {
        const Objects objects = frame(k.pool, [&] {
            // Advances by 10 per draw and not on a flush, so a left edge of 30 means the fourth
            // rectangle of the case.
            float x = 0;
            for (const Step& step : k.steps) {
                if (step.flush)
                    manager.flush();
                else {
                    manager.setDrawOrder(step.order);
                    manager.addFilledRect(Rect(int(x), 0, 4, 4), step.red ? red : blue);
                    x += 10;
                }
            }
            manager.setDrawOrder(DrawOrder::FIRST);
        });
        Batches seen;
        for (const auto& object : objects) {
            std::vector<float> lefts;
            const auto& v = object.coords->getVertexArray().data();
            // A rectangle takes 12 floats, six vertices of x and y, and its first float is the
            // left edge. These cases record no actions, so coords is set for each object.
            for (size_t i = 0; i < v.size(); i += 12)
                lefts.push_back(v[i]);
            seen.emplace_back(object.state.color, lefts);
        }
        EXPECT_EQ(seen, k.expected) << k.name;
    }
}

TEST_F(RecordingTest, OneDrawValuesAreRestoredAfterTheNextDrawOrRefusal)
{
    Objects objects = frame(DrawPoolType::LIGHT, [&] {
        // The second argument limits the value to one draw. The two red rectangles therefore
        // differ in opacity, 0.5 and 1, and cannot share a batch.
        manager.setOpacity(0.5f, true);
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.addFilledRect(Rect(8, 0, 4, 4), red);
        // Refused draws restore too.
        manager.setOpacity(0.25f, true);
        // Two of the corners are equal, so the triangle has no area and is refused. It must still
        // use up the one-draw opacity, or 0.25 would leak into the next real draw.
        manager.addFilledTriangle(Point(1, 1), Point(1, 1), Point(5, 9), red);
        EXPECT_FLOAT_EQ(manager.getOpacity(), 1.0f);
        // Three different refusals follow: an outline of width 0, a rectangle of negative size and
        // a null texture. The mode is checked once, after all of them.
        manager.setCompositionMode(2, true);
        manager.addBoundingRect(Rect(0, 0, 10, 10), red, 0);
        manager.addFilledRect(Rect(0, 0, -1, -1), red);
        manager.addTexturedPos(nullptr, 0, 0);
        EXPECT_EQ(pool(DrawPoolType::LIGHT).getCurrentState().compositionMode, 0);
    });
    ASSERT_EQ(objects.size(), 2u) << "nothing from the refused draws";
    EXPECT_FLOAT_EQ(objects[0].state.opacity, 0.5f);
    EXPECT_FLOAT_EQ(objects[1].state.opacity, 1.0f);
}

TEST_F(RecordingTest, UnchangedFrameBufferFramesWaitForTheirDelayOrARepaint)
{
    const auto scene = [&] { manager.addFilledRect(Rect(0, 0, 10, 10), red); };
    manager.repaint(DrawPoolType::FOREGROUND);
    EXPECT_FALSE(frame(DrawPoolType::FOREGROUND, scene).empty()) << "the first frame is new";
    EXPECT_TRUE(frame(DrawPoolType::FOREGROUND, scene).empty()) << "the same frame within 100 ms";
    // Now 50 ms after the commit, half the delay. The frame discarded here must not restart the
    // delay, otherwise the check at 100 ms would fail.
    g_clock.setMicrosForTesting(g_clock.micros() + 50'000);
    EXPECT_TRUE(frame(DrawPoolType::FOREGROUND, scene).empty());
    // The total is now exactly 100 ms, which already counts as passed.
    g_clock.setMicrosForTesting(g_clock.micros() + 50'000);
    EXPECT_FALSE(frame(DrawPoolType::FOREGROUND, scene).empty()) << "100 ms after the last commit";
    // The clock stands still from here on, so the next two commits come from the repaint request
    // and from the rectangle moved by one pixel, not from the delay.
    manager.repaint(DrawPoolType::FOREGROUND);
    EXPECT_FALSE(frame(DrawPoolType::FOREGROUND, scene).empty()) << "a repaint commits at once";
    EXPECT_FALSE(frame(DrawPoolType::FOREGROUND, [&] { manager.addFilledRect(Rect(1, 0, 10, 10), red); }).empty())
        << "a changed frame commits at once";

    // The map pool has no refresh delay: an unchanged frame never commits.
    manager.preDraw(DrawPoolType::MAP, scene);
    // The frame has to be taken first. If it were still waiting, hasFrame below would report this
    // one and say nothing about the unchanged frame.
    ASSERT_TRUE(pool(DrawPoolType::MAP).takeFrame());
    g_clock.setMicrosForTesting(g_clock.micros() + 5'000'000);
    manager.preDraw(DrawPoolType::MAP, scene);
    EXPECT_FALSE(pool(DrawPoolType::MAP).hasFrame());
}

TEST_F(RecordingTest, AFrameThatFailedIsNotTakenForTheLastPicture)
{
    // The map pool commits only changed frames. A frame that threw after drawing a
    // new scene was never shown: the same scene drawn next is new to the screen.
    const auto old = [&] { manager.addFilledRect(Rect(0, 0, 10, 10), red); };
    const auto scene = [&] { manager.addFilledRect(Rect(5, 5, 10, 10), red); };
    manager.preDraw(DrawPoolType::MAP, old);
    ASSERT_TRUE(pool(DrawPoolType::MAP).takeFrame());
    // The exception reaches the caller of preDraw. The failed frame must not be remembered as the
    // one to compare with, or the same scene drawn next would look unchanged and never be shown.
    EXPECT_THROW(manager.preDraw(DrawPoolType::MAP,
                                 [&] {
                                     scene();
                                     throw std::runtime_error("draw failed");
                                 }),
                 std::runtime_error);
    EXPECT_FALSE(pool(DrawPoolType::MAP).hasFrame());
    manager.preDraw(DrawPoolType::MAP, scene);
    EXPECT_TRUE(pool(DrawPoolType::MAP).takeFrame()) << "the scene was never shown";
    // The scene was committed and taken just before, so this time the comparison finds it
    // unchanged and discards it.
    manager.preDraw(DrawPoolType::MAP, scene);
    EXPECT_FALSE(pool(DrawPoolType::MAP).hasFrame()) << "now it is";
}

TEST_F(RecordingTest, RepeatedDrawsInFrameBufferPoolsRecordOnce)
{
    auto texture = std::make_shared<Texture>();
    auto coords = std::make_shared<CoordsBuffer>();
    coords->addRect(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8));
    // Asks for a commit whatever the comparison with an earlier frame says, so the test can look
    // at the recorded list.
    manager.repaint(DrawPoolType::FOREGROUND);
    Objects objects = frame(DrawPoolType::FOREGROUND, [&] {
        manager.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8));
        manager.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8));
        // The buffer holds the same rectangle and uses the same texture, so it goes into the same
        // batch. Unlike the repeated rectangle above, the repeated buffer is recorded both times.
        manager.addTexturedCoordsBuffer(texture, coords);
        manager.addTexturedCoordsBuffer(texture, coords);
        // Same corner, other size: a different draw (a background and its frame).
        manager.addFilledRect(Rect(0, 0, 20, 20), red);
        manager.addFilledRect(Rect(0, 0, 10, 10), red);
        // Outlines of one width in two places.
        manager.addBoundingRect(Rect(0, 0, 10, 10), red, 1);
        manager.addBoundingRect(Rect(30, 0, 10, 10), red, 1);
    });
    ASSERT_EQ(objects.size(), 3u) << "the prepare action, one textured batch, one red batch";
    // One rectangle of 6 vertices plus the buffer's 6 twice makes 18.
    EXPECT_EQ(vertices(objects[0]), 6u * 3) << "the repeated rectangle once, the buffer twice";
    // Two filled rectangles give 12 vertices. An outline is four bars of 6 vertices, so two
    // outlines add 48, for 60 in all.
    EXPECT_EQ(vertices(objects[1]), 12u + 2 * 24);
    // The callback recorded no action. This one was added for the frame buffer and stands last in
    // the list.
    EXPECT_TRUE(objects[2].action);
}

TEST_F(RecordingTest, TransformsOfTheCurrentState)
{
    manager.preDraw(DrawPoolType::LIGHT, [&] {
        // A reference and not a copy, so apply sees the effect of each call that follows.
        const Matrix3& transform = pool(DrawPoolType::LIGHT).getCurrentState().transform;
        // Multiplies the point as a row vector: elements 6 and 7 hold the translation, and the
        // third column is not needed for these transforms.
        const auto apply = [&](float x, float y) {
            return std::pair(x * transform[0] + y * transform[3] + transform[6],
                             x * transform[1] + y * transform[4] + transform[7]);
        };

        // A quarter turn about (10, 10). The point (20, 10) lies 10 to the right of the centre and
        // ends 10 below it, at (10, 20). The comparison allows a small error because the angle is
        // a rounded float.
        manager.rotate(Point(10, 10), static_cast<float>(M_PI / 2));
        const auto [rx, ry] = apply(20, 10);
        EXPECT_NEAR(rx, 10.0f, 1e-4);
        EXPECT_NEAR(ry, 20.0f, 1e-4);

        manager.translate(Point(5, 7));
        manager.setScaleFactor(2.0f);
        EXPECT_EQ(apply(3, 4), std::pair(6.0f, 8.0f)) << "the scale replaces rotation and translation";
        // Saves the matrix that only scales by 2. The translation that follows changes the current
        // matrix and leaves the saved one alone.
        manager.pushTransformMatrix();
        manager.translate(1, 1);
        // Setting a new factor rebuilds the matrix, as shown above. The factor is already 2, so
        // nothing is rebuilt. A rebuild would send (0, 0) back to (0, 0) instead of (1, 1).
        manager.setScaleFactor(2.0f);
        EXPECT_EQ(apply(0, 0), std::pair(1.0f, 1.0f)) << "the same factor again keeps the translation";
        manager.popTransformMatrix();
        EXPECT_EQ(apply(3, 4), std::pair(6.0f, 8.0f));

        // Starts after the balanced pop, so the single message counted belongs to the extra pop.
        gltest::LogCapture log;
        manager.popTransformMatrix();
        EXPECT_EQ(log.count("empty stack"), 1u);
        EXPECT_EQ(apply(3, 4), std::pair(6.0f, 8.0f)) << "a pop of an empty stack changes nothing";
    });
}

TEST_F(RecordingTest, CurrentPoolExistsOnlyInsideTheFrame)
{
    // LAST stands for no pool. Starting with it makes the first check fail if the callback is
    // never run.
    DrawPoolType inside = DrawPoolType::LAST;
    manager.preDraw(DrawPoolType::LIGHT, [&] { inside = manager.getCurrentType(); });
    EXPECT_EQ(inside, DrawPoolType::LIGHT);
    EXPECT_EQ(manager.getCurrentType(), DrawPoolType::LAST);

    // A failing frame leaves no pool selected and nothing recorded.
    EXPECT_THROW(manager.preDraw(DrawPoolType::LIGHT,
                                 [&] {
                                     manager.addFilledRect(Rect(0, 0, 4, 4), red);
                                     throw std::runtime_error("draw failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(manager.getCurrentType(), DrawPoolType::LAST);
    // An empty callback is allowed and records nothing, so anything in the list would be left over
    // from the frame that threw.
    EXPECT_TRUE(frame(DrawPoolType::LIGHT, {}).empty()) << "the failed frame's draws do not reach the next one";
}

TEST_F(RecordingTest, RecordingWithoutACurrentPoolIsRefused)
{
    // Every recording entry point, called outside a frame, reaches no pool.
    manager.addFilledRect(Rect(0, 0, 4, 4), red);
    // A real texture and a valid rectangle, so the missing pool is the only reason to refuse the
    // draw. A null texture would be refused even inside a frame.
    manager.addTexturedRect(Rect(0, 0, 4, 4), std::make_shared<Texture>(), Rect(0, 0, 4, 4));
    manager.addBoundingRect(Rect(0, 0, 4, 4), red);
    manager.addFilledTriangle(Point(0, 0), Point(4, 0), Point(0, 4), red);
    manager.addAction([] {});
    manager.setOpacity(0.5f);
    manager.setClipRect(Rect(0, 0, 4, 4));
    manager.setCompositionMode(1);
    manager.setDrawOrder(DrawOrder::FIFTH);
    manager.pushTransformMatrix();
    manager.popTransformMatrix();
    manager.translate(1, 1);
    manager.rotate(Point(1, 1), 1.0f);
    manager.setScaleFactor(3.0f);
    manager.flush();
    manager.bindFrameBuffer(Size(8, 8));
    manager.releaseFrameBuffer(Rect(0, 0, 8, 8));
    // Without a pool the getters answer neutral defaults: full opacity, no clip and no atlas
    // region.
    EXPECT_FLOAT_EQ(manager.getOpacity(), 1.0f);
    EXPECT_EQ(manager.getClipRect(), Rect());
    EXPECT_EQ(manager.getAtlasRegion(Texture()), nullptr);

    for (auto type : {DrawPoolType::LIGHT, DrawPoolType::MAP, DrawPoolType::FOREGROUND_MAP}) {
        for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order)
            EXPECT_TRUE(pool(type).getObjects(static_cast<DrawOrder>(order)).empty());
        // Still 1 although setOpacity(0.5f) was called above, so the call did not slip into the
        // state of a pool that was not selected.
        EXPECT_EQ(pool(type).getCurrentState().opacity, 1.0f);
    }
}

TEST_F(RecordingTest, TemporaryFrameBuffersNestNineDeepAndUnbalancedUseIsRefused)
{
    gltest::LogCapture log;
    // The test calls the pool itself, whose bind and release answer whether they took effect.
    DrawPool& light = pool(DrawPoolType::LIGHT);
    manager.preDraw(DrawPoolType::LIGHT, [&] {
        for (int depth = 1; depth <= 9; ++depth) {
            EXPECT_TRUE(light.bindFrameBuffer(Size(8, 8)));
            // Each bind moves one state up. Index 0 is the pool's own state, so nine levels use
            // indices 1 to 9.
            EXPECT_EQ(light.getCurrentStateIndex(), depth);
        }
        // A refused bind leaves the index at 9 and must not be paired with a release. The nine
        // releases below balance exactly the nine binds that succeeded.
        EXPECT_FALSE(light.bindFrameBuffer(Size(8, 8))) << "a tenth level has no state left";
        EXPECT_EQ(light.getCurrentStateIndex(), 9);
        for (int depth = 9; depth >= 1; --depth)
            EXPECT_TRUE(light.releaseFrameBuffer(Rect(0, 0, 8, 8)));
        EXPECT_FALSE(light.releaseFrameBuffer(Rect(0, 0, 8, 8))) << "nothing left to release";
        EXPECT_EQ(light.getCurrentStateIndex(), 0);
        // An index of -1 means that no temporary frame buffer is bound.
        EXPECT_EQ(light.getTemporaryFrameBufferIndex(), -1);
        // Left bound at the end of the frame.
        light.bindFrameBuffer(Size(8, 8));
    });
    EXPECT_EQ(log.count("nest at most 9 deep"), 1u);
    EXPECT_EQ(log.count("without a bind"), 1u);
    manager.preDraw(DrawPoolType::LIGHT, [&] {
        EXPECT_EQ(light.getCurrentStateIndex(), 0) << "the next frame starts unbound";
        EXPECT_EQ(light.getTemporaryFrameBufferIndex(), -1);
    });
    // Counted after both frames: the one left bound is reported once, and the balanced frame after
    // it adds no second message.
    EXPECT_EQ(log.count("ended with 1 temporary frame buffer"), 1u);
}

TEST_F(RecordingTest, CoordsBuffersAreReusedFrameAfterFrame)
{
    // This pool has no frame buffer and so no change detection: the same scene is committed all
    // twelve times.
    DrawPool& light = pool(DrawPoolType::LIGHT);
    const auto scene = [&] {
        manager.addFilledRect(Rect(0, 0, 4, 4), red);
        manager.addFilledRect(Rect(0, 0, 4, 4), blue);
    };
    // Three frames are alive at most: one rendered, one handed back, one recorded.
    std::set<const CoordsBuffer*> buffers;
    for (int i = 0; i < 12; ++i) {
        manager.preDraw(DrawPoolType::LIGHT, scene);
        ASSERT_TRUE(light.takeFrame());
        for (const auto& object : light.getRenderingList())
            buffers.insert(object.coords.get());
    }
    EXPECT_EQ(buffers.size(), 6u) << "two batches a frame, taken from the buffers of three frames";
    // The rectangle's own 6 vertices. More would mean that vertices from an earlier frame were
    // still in the buffer.
    EXPECT_EQ(light.getRenderingList()[0].coords->getVertexCount(), 6u) << "a reused buffer starts empty";
}

TEST_F(RecordingTest, StatsWithoutAtlases)
{
    // The map and foreground pools exist here and have frame buffers, but no atlas, and the text
    // reports on atlases.
    EXPECT_EQ(manager.getStats(), "map=disabled | fg=disabled");
}

// One producer thread records frames while this thread takes them: a frame is
// never replaced before it was taken, and every frame arrives whole.
TEST_F(RecordingTest, ProducerAndMainThreadHandOverWholeFrames)
{
    DrawPool& light = pool(DrawPoolType::LIGHT);
    constexpr int Frames = 300;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // The counter advances only after a frame was recorded, not in the loop header, so waiting
        // for the other thread skips no number.
        for (int i = 1; i <= Frames;) {
            // This wait keeps frames from being replaced: nothing new is recorded until the main
            // thread has taken the last one.
            if (light.hasFrame()) {
                std::this_thread::yield();
                continue;
            }
            manager.preDraw(DrawPoolType::LIGHT, [&] {
                // Frame i has i % 7 + 1 equal rectangles, from 1 to 7, which join into one batch.
                // The colour carries the frame number in its low 24 bits, so the reader can check
                // number and size against each other.
                for (int j = 0; j < i % 7 + 1; ++j)
                    manager.addFilledRect(Rect(0, 0, 1, 1), Color(static_cast<uint32_t>(i) | 0xFF000000u));
            });
            ++i;
        }
        // Set only after the last frame was committed. The loop condition below relies on this
        // order.
        done = true;
    });
    int last = 0, taken = 0;
    // The flag must be read before hasFrame. Once done is seen as true, the last frame is already
    // there to be found. Asked the other way round, that frame could arrive between the two reads
    // and be missed.
    while (!done || light.hasFrame()) {
        if (!light.takeFrame())
            continue;
        const auto& list = light.getRenderingList();
        ASSERT_EQ(list.size(), 1u);
        // Masks off the opaque alpha the producer added, which leaves the frame number.
        const int id = static_cast<int>(list[0].state.color.rgba() & 0xFFFFFF);
        EXPECT_EQ(id, last + 1) << "frames arrive in order, none skipped";
        // Frame 10, for example, has 10 % 7 + 1 = 4 rectangles and so 24 vertices. Fewer would
        // mean the frame was taken half recorded.
        EXPECT_EQ(list[0].coords->getVertexCount(), static_cast<size_t>(6 * (id % 7 + 1)));
        last = id;
        ++taken;
    }
    producer.join();
    EXPECT_EQ(taken, Frames);
}

} // namespace
