/*
 * Checks how the texture manager caches, looks up, sweeps and clears textures, how a texture
 * hashes, and what graphics reports without a GL context. The manager tests use a local
 * TextureManager and pass the time to the sweeps as an argument, so ages are exact and nothing
 * waits. Shared ownership decides much of the outcome: a local pointer that is still alive counts
 * as a user and keeps its texture from being swept.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/clock.h"
#include "graphics/graphics.h"
#include "graphics/texturemanager.h"

namespace {

constexpr int64_t Now = 10'000'000;
// One millisecond past the limit. With JustInTime exactly on it, the pair pins the sweep's
// comparison: an age equal to UnusedTextureMillis still survives.
constexpr int64_t Old = Now - TextureManager::UnusedTextureMillis - 1;
constexpr int64_t JustInTime = Now - TextureManager::UnusedTextureMillis;

// The default constructor makes no GL name, so these textures need no context.
TexturePtr makeTexture(int64_t lastUse)
{
    auto texture = std::make_shared<Texture>();
    texture->setLastUse(lastUse);
    return texture;
}

AnimatedTexturePtr makeAnimated(int64_t lastUse)
{
    auto texture = std::make_shared<AnimatedTexture>();
    texture->setLastUse(lastUse);
    return texture;
}

TEST(TextureManagerTest, CacheSweepRemovesOnlyOldTexturesHeldByTheCacheAlone)
{
    TextureManager manager;
    manager.cacheTexture("/old", makeTexture(Old));
    manager.cacheTexture("/recent", makeTexture(JustInTime));
    const TexturePtr held = makeTexture(Old);
    manager.cacheTexture("/held", held);

    EXPECT_EQ(manager.sweepCache(Now), 1u);
    EXPECT_EQ(manager.getCacheSize(), 2u);
    EXPECT_EQ(manager.findTexture("/old", false), nullptr);
    EXPECT_NE(manager.findTexture("/recent", false), nullptr);
    EXPECT_EQ(manager.findTexture("/held", false), held) << "a texture used elsewhere survives however old";
}

TEST(TextureManagerTest, AnimatedSweepKeepsTheOrderOfTheRest)
{
    TextureManager manager;
    AnimatedTexturePtr first = makeAnimated(Old);
    const AnimatedTexturePtr second = makeAnimated(Old); // still shown somewhere
    const AnimatedTexturePtr third = makeAnimated(Now);
    AnimatedTexturePtr fourth = makeAnimated(Old);
    const AnimatedTexturePtr fifth = makeAnimated(JustInTime);
    // The braced list's copies die with the loop, so they do not count as holders during the
    // sweep.
    for (const auto& texture : {first, second, third, fourth, fifth})
        manager.addAnimatedTexture(texture);

    // From here the list alone holds the first and the fourth.
    const std::weak_ptr<AnimatedTexture> firstWeak = first, fourthWeak = fourth;
    // Without these resets the locals would keep both textures alive through the sweep; the weak
    // pointers observe them without counting as holders.
    first.reset();
    fourth.reset();

    EXPECT_EQ(manager.sweepAnimatedTextures(Now), 2u);
    const auto remaining = manager.getAnimatedTextures();
    ASSERT_EQ(remaining.size(), 3u);
    EXPECT_EQ(remaining[0], second);
    EXPECT_EQ(remaining[1], third);
    EXPECT_EQ(remaining[2], fifth);
    EXPECT_TRUE(firstWeak.expired());
    EXPECT_TRUE(fourthWeak.expired());
}

TEST(TextureManagerTest, LookupRecordsUseAndSmoothing)
{
    TextureManager manager;
    g_clock.update();
    manager.cacheTexture("/a", makeTexture(0));

    const TexturePtr texture = manager.findTexture("/a", true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getLastUse(), g_clock.millis());
    EXPECT_TRUE(texture->isSmooth());
    // Both lookups return the same object, so this one also changes what the earlier pointer sees.
    EXPECT_FALSE(manager.findTexture("/a", false)->isSmooth()) << "the smoothing follows the latest request";
    EXPECT_EQ(manager.findTexture("/missing", false), nullptr);
}

TEST(TextureManagerTest, ClearingLeavesOtherHoldersTheirTextures)
{
    TextureManager manager;
    const TexturePtr texture = makeTexture(Now);
    manager.cacheTexture("/a", texture);
    manager.addAnimatedTexture(makeAnimated(Now));
    manager.clearCache();
    EXPECT_EQ(manager.getCacheSize(), 0u);
    EXPECT_TRUE(manager.getAnimatedTextures().empty());
    // Only the local pointer is left, so the cache gave up its own reference.
    EXPECT_EQ(texture.use_count(), 1);
}

TEST(TextureTest, HashFollowsTheUniqueIdUntilAGlNameExists)
{
    const Texture a, b;
    EXPECT_NE(a.getUniqueId(), b.getUniqueId());
    EXPECT_NE(a.getHash(), b.getHash());
    // The unique id is tagged above 32 bits so it never hashes like an equal GL name.
    const uint64_t k = (static_cast<uint64_t>(a.getUniqueId()) | (uint64_t{1} << 32)) * 0xff51afd7ed558ccdULL;
    // For id 5 the tagged value is 0x100000005; the unsigned product wraps modulo 2^64 before the
    // shift folds its high bits down.
    EXPECT_EQ(a.getHash(), k ^ (k >> 33));
    EXPECT_EQ(a.getId(), 0u);
}

TEST(GraphicsTest, WithoutAContextNothingIsLoaded)
{
    // A thread of its own has no current context, whatever other tests made.
    Graphics graphics;
    // A GL context is current per thread; joining first makes the results safe to read here.
    std::thread([&graphics] { graphics.init(); }).join();
    EXPECT_FALSE(graphics.isLoaded());
    EXPECT_EQ(graphics.getMaxTextureSize(), -1);
    EXPECT_TRUE(graphics.getRenderer().empty());
    EXPECT_NE(g_textures.getEmptyTexture(), nullptr);
    EXPECT_EQ(graphics.getViewportSize(), Size(-1, -1));
    graphics.setViewportSize(Size(1280, 720));
    EXPECT_EQ(graphics.getViewportSize(), Size(1280, 720));
    // Unlike the local managers above, this global outlives the test.
    g_textures.terminate();
}

} // namespace
