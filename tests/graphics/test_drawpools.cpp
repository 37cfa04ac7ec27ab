/*
 * Checks how drawing pools hand recorded frames to the render pass, together with the matrix,
 * viewport, frame buffer and atlas sizing code around them. A producer records draws or actions
 * and commits them; the pool then keeps or drops the frame, judged by its hash, its refresh delay
 * and any repaint asked for. The consumer takes the waiting frame, which becomes the pool's
 * rendering list, and the manager does this for its pools in one draw pass. Manager tests move
 * their pools into the table and keep only a raw pointer, which is valid until terminate().
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/clock.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/matrix3.h"
#include "graphics/textureatlas.h"

namespace {

TEST(Matrix3Test, HashIdentifiesValuesAndIgnoresTheSignOfZero)
{
    EXPECT_EQ(Matrix3().hash(), Matrix3::identity().hash());

    // Float comparison already treats -0.0f and 0.0f as equal, but their bit patterns differ, so a
    // hash over the raw bytes would tell these two matrices apart.
    Matrix3 negativeZero({1, -0.0f, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(negativeZero, Matrix3::identity());

    // Moving element 6 to 5 and back to 0 must restore equality, so set() may leave no trace of an
    // earlier value in what the comparison uses.
    Matrix3 moved = Matrix3::identity();
    moved.set(6, 5.0f);
    EXPECT_NE(moved, Matrix3::identity());
    moved.set(6, 0.0f);
    EXPECT_EQ(moved, Matrix3::identity());
}

// With row vectors the left factor applies first, and the translation sits in elements 6 and 7.
// The product holds 2 at [0] and [4] and (20, 40) at [6] and [7], so x = 2 + 20 = 22 and y = 2 +
// 40 = 42. Swapped factors would give (12, 22).
TEST(Matrix3Test, MultiplyAppliesRowVectors)
{
    // translate by (10, 20), then scale by 2: the point (1, 1) goes to (22, 42)
    const Matrix3 translate({1, 0, 0, 0, 1, 0, 10, 20, 1});
    const Matrix3 scale({2, 0, 0, 0, 2, 0, 0, 0, 1});
    const Matrix3 both = Matrix3::multiply(translate, scale);
    const float x = 1 * both[0] + 1 * both[3] + both[6];
    const float y = 1 * both[1] + 1 * both[4] + both[7];
    EXPECT_FLOAT_EQ(x, 22.0f);
    EXPECT_FLOAT_EQ(y, 42.0f);
    // The product must carry the same hash as a matrix built afresh from its nine values, so
    // multiply() has to keep hash and data in step.
    EXPECT_EQ(both.hash(), Matrix3(both.data()).hash());
}

TEST(DrawPoolManagerTest, ViewportChangeBuildsTheProjection)
{
    DrawPoolManager manager;
    // The size before the first update is negative, so it cannot equal a real window size and the
    // first updateViewport() always counts as a change.
    EXPECT_EQ(manager.getViewportSize(), Size(-1, -1));
    EXPECT_EQ(manager.getSpriteSize(), 32);

    EXPECT_TRUE(manager.updateViewport(Size(800, 600)));
    // Copied by value, because the later resize to 1024 x 768 is compared with this projection. It
    // maps pixel (0, 0) to (-1, 1) and (800, 600) to (1, -1), which is why the y scale is
    // negative.
    const Matrix3 p = manager.getProjection();
    EXPECT_FLOAT_EQ(p[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(p[4], -2.0f / 600);
    EXPECT_FLOAT_EQ(p[6], -1.0f);
    EXPECT_FLOAT_EQ(p[7], 1.0f);
    EXPECT_FLOAT_EQ(p[8], 1.0f);
    EXPECT_EQ(p.hash(), Matrix3::orthographic(Size(800, 600)).hash());

    EXPECT_FALSE(manager.updateViewport(Size(800, 600)));
    EXPECT_TRUE(manager.updateViewport(Size(1024, 768)));
    EXPECT_NE(manager.getProjection(), p);
}

TEST(DrawPoolManagerTest, NoThreadHasACurrentPoolOutsideAFrame)
{
    EXPECT_EQ(g_drawPools.getCurrentType(), DrawPoolType::LAST);
    // Starts as MAP so that the check passes only if the thread really wrote LAST; join() comes
    // before the read, so there is no race on the variable.
    DrawPoolType other = DrawPoolType::MAP;
    std::thread([&] { other = g_drawPools.getCurrentType(); }).join();
    EXPECT_EQ(other, DrawPoolType::LAST);
}

TEST(DrawPoolManagerTest, TableHoldsPoolsByType)
{
    DrawPoolManager manager;
    EXPECT_EQ(manager.get(DrawPoolType::MAP), nullptr);
    manager.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
    ASSERT_NE(manager.get(DrawPoolType::LIGHT), nullptr);
    EXPECT_EQ(manager.get(DrawPoolType::LIGHT)->getType(), DrawPoolType::LIGHT);
    // LAST stands for no pool at all, yet it is a valid argument: get() answers null for it just
    // as for a type whose slot is empty.
    EXPECT_EQ(manager.get(DrawPoolType::LAST), nullptr);
    manager.terminate();
    EXPECT_EQ(manager.get(DrawPoolType::LIGHT), nullptr);
}

TEST(DrawPoolManagerTest, RenderPassTakesCommittedFramesOnce)
{
    DrawPoolManager manager;
    int foregroundRuns = 0, textRuns = 0, disabledRuns = 0;

    auto foreground = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    foreground->setFrameBuffer(std::make_shared<FrameBuffer>());
    foreground->addAction([&] { ++foregroundRuns; });
    // An action adds nothing to the frame's hash, so the repaint is what makes sure this pool,
    // which has a frame buffer, keeps the frame at the commit.
    foreground->repaint();
    foreground->commitFrame();
    auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
    texts->addAction([&] { ++textRuns; });
    texts->commitFrame();
    auto light = std::make_unique<DrawPool>(DrawPoolType::LIGHT);
    light->addAction([&] { ++disabledRuns; });
    light->commitFrame();
    light->setEnabled(false);
    // setPool() takes the ownership away below, so the plain pointer is kept to look at the pool
    // afterwards.
    DrawPool* lightPool = light.get();
    manager.setPool(DrawPoolType::FOREGROUND, std::move(foreground));
    manager.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));
    manager.setPool(DrawPoolType::LIGHT, std::move(light));

    manager.draw();
    manager.draw();
    EXPECT_EQ(foregroundRuns, 1) << "a frame-buffer pool renders a new frame once and shows its image after";
    EXPECT_EQ(textRuns, 2) << "a pool without a frame buffer renders its last list every pass";
    EXPECT_EQ(disabledRuns, 0);
    EXPECT_TRUE(lightPool->hasFrame()) << "a disabled pool's frame is not taken";
    manager.terminate();
}

// A pool's frame taken early in a pass (by what a pool drawn before it decides from
// it) is the one its turn renders, even when a newer frame is committed in between;
// the newer one waits for the next pass.
TEST(DrawPoolManagerTest, AFrameTakenEarlyInAPassIsTheOneItsTurnRenders)
{
    DrawPoolManager manager;
    std::vector<int> runs;
    auto texts = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
    DrawPool* textPool = texts.get();
    texts->addAction([&] { runs.push_back(1); });
    texts->commitFrame();
    auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
    // This action runs inside manager.draw(), at the map's turn and before the texts' turn. It
    // takes the waiting text frame for the pass, then commits a newer one, which must not displace
    // the frame already taken.
    map->addAction([&] {
        EXPECT_EQ(manager.takeFrameForPass(DrawPoolType::FOREGROUND_MAP), textPool);
        EXPECT_FALSE(textPool->hasFrame());
        textPool->addAction([&] { runs.push_back(2); });
        textPool->commitFrame();
    });
    map->commitFrame();
    manager.setPool(DrawPoolType::MAP, std::move(map));
    manager.setPool(DrawPoolType::FOREGROUND_MAP, std::move(texts));
    // No pool of this type was set, so there is no frame to take and the answer is null.
    EXPECT_EQ(manager.takeFrameForPass(DrawPoolType::CREATURE_INFORMATION), nullptr);

    const uint64_t passes = manager.getPassCount();
    manager.draw();
    EXPECT_EQ(manager.getPassCount(), passes + 1);
    EXPECT_EQ(runs, std::vector<int>({1}));
    EXPECT_TRUE(textPool->hasFrame()) << "the frame committed during the pass waits for the next one";
    // The next pass takes it (its map action commits another one again).
    manager.draw();
    // The map pool has no frame buffer, so its last list runs again although nothing new was
    // committed to it. That second run takes the frame holding 2, so the texts append 2 in this
    // pass.
    EXPECT_EQ(runs, std::vector<int>({1, 2}));
    manager.terminate();
}

// A manager with one map pool drawn through a frame buffer, counting the passes that
// show the pool's image.
struct MapPoolShown
{
    // The callback captures this, so the object must stay where it was built: a copied or moved
    // one would leave the callback counting in the old place.
    MapPoolShown()
    {
        auto map = std::make_unique<DrawPool>(DrawPoolType::MAP);
        map->setFrameBuffer(std::make_shared<FrameBuffer>());
        map->setBeforeDraw([this] { ++shown; });
        pool = map.get();
        manager.setPool(DrawPoolType::MAP, std::move(map));
    }
    DrawPoolManager manager;
    int shown = 0;
    DrawPool* pool = nullptr;
};

TEST(DrawPoolManagerTest, AFrameBufferPoolWhoseFrameHoldsNothingShowsNothing)
{
    MapPoolShown map;
    DrawPoolManager& manager = map.manager;
    int& shown = map.shown;
    DrawPool* pool = map.pool;

    manager.draw();
    EXPECT_EQ(shown, 0) << "never drawn";
    // The action does nothing, but it makes the frame non-empty, which is what lets the pool show
    // its image.
    pool->addAction([] {});
    pool->repaint();
    pool->commitFrame();
    manager.draw();
    // No new frame was committed for this second pass; the counter still rises from 1 to 2 because
    // the kept image is shown again.
    manager.draw();
    EXPECT_EQ(shown, 2) << "its image, every pass";
    // Emptied (the game left): the old image is not shown again.
    pool->startFrame();
    // The repaint gets the empty frame committed, so the pool learns that it now holds nothing.
    // The counter therefore stays at 2.
    pool->repaint();
    pool->commitFrame();
    manager.draw();
    EXPECT_EQ(shown, 2);
    manager.terminate();
}

// Whatever frame a pool committed last is what it shows: the next frame is measured
// against it, also when a repaint was asked for during or after it.
TEST(DrawPoolManagerTest, AFrameLikeAnEarlierOneIsShownAgainAfterARepaint)
{
    // Each case runs the frames A, middle, A. The last one must be measured against the middle
    // frame; measured against the first A it would look unchanged and be dropped, leaving the
    // wrong picture on the screen.
    struct Case
    {
        const char* what;
        uint64_t middle;           // what the second frame holds (0: nothing)
        bool repaintInsideTheFrame; // else asked for once it was committed
    };
    for (const Case& c : {Case{"a second login to the same view after the game end emptied the map", 0, true},
                          Case{"an animation back at its first picture", 0xB, false}}) {
        SCOPED_TRACE(c.what);
        MapPoolShown map;
        DrawPoolManager& manager = map.manager;
        int& shown = map.shown;
        DrawPool* pool = map.pool;
        // The content is put into the hash by hand, since the action alone would leave all frames
        // hashing alike. A content of 0 records neither hash nor action, so that frame is empty.
        const auto record = [&](uint64_t content) {
            pool->startFrame();
            if (content != 0) {
                pool->putFrameHash(content);
                pool->addAction([] {});
            }
        };

        record(0xA);
        pool->commitFrame();
        manager.draw();
        ASSERT_EQ(shown, 1);

        record(c.middle);
        if (c.repaintInsideTheFrame)
            pool->repaint();
        pool->commitFrame();
        ASSERT_TRUE(pool->hasFrame());
        manager.draw();
        // Asking for the repaint only after the middle frame was drawn covers the other order: the
        // request must not make the pool forget what it showed last.
        if (!c.repaintInsideTheFrame)
            pool->repaint();
        // Counted afresh because the middle frame differs by case: the empty one shows nothing and
        // leaves the count at 1, while 0xB raises it to 2.
        const int before = shown;

        record(0xA);
        pool->commitFrame();
        EXPECT_TRUE(pool->hasFrame()) << "the frame differs from the one shown";
        manager.draw();
        EXPECT_EQ(shown, before + 1) << "the first picture is drawn again";
        manager.terminate();
    }
}

// A pool with both a frame buffer and a delay of 100 ms, the combination in which an unchanged
// frame can be dropped at the commit.
struct ForegroundPoolTest : ::testing::Test
{
    ForegroundPoolTest()
    {
        pool.setFrameBuffer(std::make_shared<FrameBuffer>());
        pool.setRefreshDelay(100);
    }

    // One frame as the producer records it.
    void recordFrame(int* counter)
    {
        // Each frame starts its hash anew and then adds only an action, which the hash does not
        // cover. All frames recorded here therefore look unchanged, and only a repaint or the
        // passing of the delay gets one committed.
        pool.resetFrameHash();
        pool.addAction([counter] { ++*counter; });
        pool.commitFrame();
    }

    DrawPool pool{DrawPoolType::FOREGROUND};
};

TEST_F(ForegroundPoolTest, UnchangedFrameWaitsForItsRefreshDelay)
{
    int runs = 0;
    EXPECT_FALSE(pool.canRepaint()) << "the refresh delay has not passed yet";
    recordFrame(&runs);
    EXPECT_FALSE(pool.hasFrame()) << "an unchanged frame within the delay is discarded";
    EXPECT_FALSE(pool.takeFrame());
}

TEST_F(ForegroundPoolTest, RepaintCommitsTheNextFrameAndTheMainThreadTakesIt)
{
    int runs = 0;
    pool.repaint();
    EXPECT_TRUE(pool.canRepaint());

    recordFrame(&runs);
    ASSERT_TRUE(pool.hasFrame());
    // The repaint asked for above is used up or held back here, so the producer is not told to
    // record frames faster than they are taken.
    EXPECT_FALSE(pool.canRepaint()) << "no new frame while one waits";

    ASSERT_TRUE(pool.takeFrame());
    EXPECT_FALSE(pool.hasFrame());
    ASSERT_EQ(pool.getRenderingList().size(), 1u);
    // The test plays the renderer: taking a frame only moves it into the rendering list, and the
    // action runs when somebody calls it.
    pool.getRenderingList()[0].action();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(pool.takeFrame()) << "a frame is taken once";
}

TEST_F(ForegroundPoolTest, CommitReplacesTheListHandedBack)
{
    int runs = 0;
    pool.repaint();
    recordFrame(&runs);
    ASSERT_TRUE(pool.takeFrame());
    pool.repaint();
    recordFrame(&runs);
    recordFrame(&runs); // a second commit before the main thread took the first
    ASSERT_TRUE(pool.takeFrame());
    // A size of 1 shows that lists are not appended to each other: neither the list rendered
    // earlier nor the one still waiting leaves its action in the frame taken now.
    EXPECT_EQ(pool.getRenderingList().size(), 1u) << "only the newest frame is rendered";
}

TEST_F(ForegroundPoolTest, AFrameCommittedOnlyForItsRefreshIsMarkedSoAndARepaintedOneIsNot)
{
    const int64_t start = 20'000'000;
    // The clock is set by hand, so the delays are met or missed by exact amounts and not by how
    // fast the test runs.
    g_clock.setMicrosForTesting(start);
    // The same hashed draw every frame; what the hash cannot see (a text's new
    // glyphs) is told by a repaint.
    auto frame = [this](bool animatedShader) {
        pool.resetFrameHash();
        pool.putFrameHash(0x5eed);
        DrawMethod rect;
        rect.type = DrawMethod::Rectangle;
        rect.dest = Rect(0, 0, 4, 4);
        pool.add(Color::white, nullptr, rect);
        if (animatedShader) // as setShaderProgram marks a frame that uses one
            pool.setShaderRefreshDelay(50);
        pool.commitFrame();
        // The shader delay is set before the commit, which judges the frame by it, and cleared
        // after it so that the mark does not carry over into the next case.
        pool.setShaderRefreshDelay(0);
    };
    const struct
    {
        const char* what;
        bool repaint;
        int64_t after; // microseconds since the last commit
        bool committed;
        bool refreshOnly;
        bool animatedShader = false;
    } cases[] = {
        {"first frame (hash changed)", false, 0, true, false},
        {"unchanged within the delay", false, 50'000, false, false},
        {"unchanged past the delay", false, 150'000, true, true},
        {"unchanged but repainted", true, 0, true, false},
        {"unchanged past the delay again", false, 150'000, true, true},
        // Its next picture differs though the draws hash alike: it must be drawn.
        {"unchanged past the shader delay, with an animated shader", false, 60'000, true, false, true},
    };
    int64_t now = start;
    for (const auto& c : cases) {
        now += c.after;
        g_clock.setMicrosForTesting(now);
        if (c.repaint)
            pool.repaint();
        // The counter runs on over all cases, so each case checks only the difference its own
        // frame made.
        const uint64_t changed = pool.getChangedFrameCount();
        frame(c.animatedShader);
        EXPECT_EQ(pool.hasFrame(), c.committed) << c.what;
        EXPECT_EQ(pool.hasRefreshOnlyFrame(), c.refreshOnly) << c.what;
        // Only a frame that changes what the pool shows counts as changed: the
        // logic loop rests after a frame every pool found unchanged.
        EXPECT_EQ(pool.getChangedFrameCount() - changed, c.committed && !c.refreshOnly ? 1u : 0u) << c.what;
        // Takes whatever waits so that the next case starts without a frame; the result is ignored
        // because a discarded frame leaves nothing to take.
        pool.takeFrame();
        EXPECT_FALSE(pool.hasRefreshOnlyFrame()) << c.what << ": taken";
    }
}

// The texts and creature-information pools have no frame buffer: a frame that hashes
// like the last is still committed, but marked, so that a still screen is not drawn
// again; the pool's last list, which the main thread keeps drawing, shows the same.
TEST(DrawPoolManagerTest, AnUnchangedFrameOfAPoolWithoutFrameBufferNeedNotBeDrawnAndItsPictureStays)
{
    DrawPoolManager manager;
    auto made = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND_MAP);
    made->setRefreshDelay(2);
    made->setBatching(true);
    made->setFrameHashing(DrawPool::FrameHashing::Draws);
    DrawPool* pool = made.get();
    manager.setPool(DrawPoolType::FOREGROUND_MAP, std::move(made));
    manager.updateViewport(g_graphics.getViewportSize());

    // Each row is compared with the frame before it. Actions, animated shaders and repaints must
    // count as changes even though the text stays at 19, and the plain row after them must be
    // found unchanged again.
    const struct
    {
        const char* what;
        float textTop;
        bool action = false;
        bool animatedShader = false;
        bool repaint = false;
        bool refreshOnly = false;
    } frames[] = {
        {"the first frame", 20},
        {"the same texts again", 20, false, false, false, true},
        {"a text rose a pixel", 19},
        {"the same again", 19, false, false, false, true},
        {"an action, which the hash cannot see", 19, true},
        {"an animated shader", 19, false, true},
        {"a repaint asked for", 19, false, false, true},
        {"the same once more", 19, false, false, false, true},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        const uint64_t changed = manager.getChangedFrameCount();
        if (f.repaint)
            manager.repaint(DrawPoolType::FOREGROUND_MAP);
        manager.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
            // A new buffer is made for each frame, so two frames have to be found alike by their
            // vertices and not by sharing a buffer.
            auto glyphs = std::make_shared<CoordsBuffer>();
            glyphs->getVertexArray().addQuad(10, f.textTop, 18, f.textTop + 12);
            manager.addCoordsBuffer(glyphs, Color(255, 0, 0));
            if (f.action)
                manager.addAction([] {});
            if (f.animatedShader)
                pool->setShaderRefreshDelay(50);
        });
        ASSERT_TRUE(pool->hasFrame()) << "a pool without a frame buffer commits every frame";
        EXPECT_EQ(pool->hasRefreshOnlyFrame(), f.refreshOnly);
        EXPECT_EQ(manager.getChangedFrameCount() - changed, f.refreshOnly ? 0u : 1u);
        EXPECT_EQ(manager.hasNewFrame(false), !f.refreshOnly) << "the main loop draws a pass for it";
        // Both ways take the frame, but only draw() renders it. Taking a refresh-only frame still
        // swaps the rendering list, which is why the list is checked below in either case.
        if (f.refreshOnly)
            manager.takeRefreshOnlyFrames(); // a pass that draws nothing
        else
            manager.draw();
        EXPECT_FALSE(pool->hasFrame());
        // What the next drawn pass renders of this pool: the texts where they stand.
        const auto& list = pool->getRenderingList();
        ASSERT_FALSE(list.empty());
        ASSERT_TRUE(list.front().coords);
        const auto& vertices = list.front().coords->getVertexArray().data();
        // One quad is two triangles, so 6 vertices of 2 floats make 12 values, and index 1 is the
        // y of the first vertex.
        ASSERT_EQ(vertices.size(), 12u);
        EXPECT_EQ(vertices[1], f.textTop);
    }
    manager.terminate();
}

TEST(DrawPoolTest, PoolWithoutFrameBufferCommitsEveryFrame)
{
    DrawPool pool(DrawPoolType::FOREGROUND_MAP);
    pool.setRefreshDelay(2);
    // Nothing is recorded, so the frame is empty and unchanged; having no frame buffer is enough
    // to get it committed.
    pool.resetFrameHash();
    pool.commitFrame();
    EXPECT_TRUE(pool.hasFrame());
}

TEST(DrawPoolTest, NoRepaintWithoutDelayOrWhenDisabled)
{
    // The delay is left at its default of 0, which outweighs even an explicit repaint.
    DrawPool map(DrawPoolType::MAP);
    map.repaint();
    EXPECT_FALSE(map.canRepaint()) << "a refresh delay of 0 never asks for a frame";

    DrawPool foreground(DrawPoolType::FOREGROUND);
    foreground.setRefreshDelay(100);
    foreground.repaint();
    foreground.setEnabled(false);
    EXPECT_FALSE(foreground.canRepaint());
}

TEST(DrawPoolTest, ResizeFollowsTheWindowOnce)
{
    DrawPool pool(DrawPoolType::FOREGROUND);
    // Without a delay canRepaint() would be false whatever resize() did, so both pools here need
    // one for their checks to mean anything.
    pool.setRefreshDelay(100);
    pool.resize(Size(800, 600));
    // No frame buffer was set beforehand: resize() makes one when the pool has none.
    ASSERT_NE(pool.getFrameBuffer(), nullptr);
    EXPECT_TRUE(pool.getFrameBuffer()->isResetStateOnBind());
    EXPECT_EQ(pool.getFrameBuffer()->getSize(), Size(800, 600));
    EXPECT_TRUE(pool.canRepaint()) << "a new size asks for a repaint";

    DrawPool unchanged(DrawPoolType::FOREGROUND);
    unchanged.setRefreshDelay(100);
    // One negative side is enough for the whole size to be ignored.
    unchanged.resize(Size(-1, 600));
    EXPECT_FALSE(unchanged.canRepaint()) << "a negative size changes nothing";
}

TEST(FrameBufferTest, ResizeAnswersWhetherTheSizeChanged)
{
    FrameBuffer frameBuffer;
    EXPECT_TRUE(frameBuffer.isSmooth());
    EXPECT_TRUE(frameBuffer.isClearOnBind());
    EXPECT_TRUE(frameBuffer.resize(Size(64, 64)));
    EXPECT_FALSE(frameBuffer.resize(Size(64, 64)));
    // Only the smoothing changes here, and the next resize() to the same 64 x 64 has to answer
    // true because of it.
    frameBuffer.setSmooth(false);
    EXPECT_TRUE(frameBuffer.resize(Size(64, 64))) << "a smoothing change needs a new colour buffer";
}

TEST(TextureAtlasTest, SizeIsLimitedToTheMaximumAtlasSize)
{
    struct Case
    {
        int requested, maximum, expected;
    };
    // The result is the smaller of the two numbers: below, above and equal to the maximum, and
    // once with a maximum smaller than the usual one.
    const Case cases[] = {{2048, 8192, 2048}, {16384, 8192, 8192}, {8192, 8192, 8192}, {4096, 2048, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(TextureAtlas::limitSize(c.requested, c.maximum), c.expected) << c.requested << " / " << c.maximum;
    EXPECT_EQ(TextureAtlas::limitSize(16384, TextureAtlas::DefaultMaxAtlasSize), 8192) << "the built-in maximum";

    // The requested 64 exceeds the maximum of 32 passed last, so the constructor has to apply the
    // same limit and ends at 32 x 32.
    const TextureAtlas map(0, 64, false, 32);
    EXPECT_EQ(map.getSize(), Size(32, 32));
    EXPECT_FALSE(map.hasLinearLayer());
    EXPECT_EQ(map.getIndex(), 0);
}

} // namespace
