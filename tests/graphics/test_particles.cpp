#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/particlemanager.h"

namespace {

ParticleSystemPtr systemUpdatedSecondsAgo(float seconds)
{
    return std::make_shared<ParticleSystem>(g_clock.seconds() - seconds);
}

TEST(ParticleManagerTest, PollRemovesEmptyEffectsAndFinishedSystems)
{
    g_clock.update();
    ParticleManager manager;

    auto empty = std::make_shared<ParticleEffect>();
    auto running = std::make_shared<ParticleEffect>();
    const auto stale = systemUpdatedSecondsAgo(1.0f); // a step has passed: it ends
    const auto fresh = systemUpdatedSecondsAgo(0.0f); // no step has passed yet
    running->addSystem(stale);
    running->addSystem(fresh);
    manager.addEffect(empty);
    manager.addEffect(running);

    manager.poll();
    ASSERT_EQ(manager.getEffects().size(), 1u) << "an effect without systems leaves the list";
    EXPECT_EQ(manager.getEffects().front(), running);
    EXPECT_EQ(running->getSystems().size(), 2u) << "a system is erased only after it has finished";
    EXPECT_TRUE(stale->hasFinished());
    EXPECT_FALSE(fresh->hasFinished());

    manager.poll();
    ASSERT_EQ(running->getSystems().size(), 1u);
    EXPECT_EQ(running->getSystems().front(), fresh);

    // The last system ends; the effect leaves one poll after it was erased.
    running->getSystems().front() = systemUpdatedSecondsAgo(1.0f);
    manager.poll();
    manager.poll();
    EXPECT_TRUE(running->getSystems().empty());
    EXPECT_EQ(manager.getEffects().size(), 1u);
    manager.poll();
    EXPECT_TRUE(manager.getEffects().empty());
}

// A system moves on whether or not anyone shows it, but the interface is painted
// again only for a system drawn since its last update: a hidden widget's sparkles
// do not make the window redraw.
TEST(ParticleSystemTest, OnlyASystemDrawnSinceItsLastUpdateAsksForARepaint)
{
    g_clock.update();
    auto pool = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    pool->setFrameBuffer(std::make_shared<FrameBuffer>());
    pool->setRefreshDelay(500); // longer than the test: only a repaint makes a frame due
    DrawPool* foreground = pool.get();
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::move(pool));
    // Commits a frame so that no repaint is pending.
    const auto settle = [&] {
        foreground->repaint();
        foreground->resetFrameHash();
        foreground->commitFrame();
        ASSERT_TRUE(foreground->takeFrame());
        ASSERT_FALSE(foreground->canRepaint());
    };

    ParticleEffect effect;
    const auto system = systemUpdatedSecondsAgo(0.05f);
    auto particle = std::make_shared<Particle>();
    particle->duration = -1.0f; // lives on: the system keeps running
    particle->colors = {Color::white};
    particle->colorsStops = {0.0f};
    system->addParticle(particle);
    effect.addSystem(system);
    const auto nextStep = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_clock.update();
    };

    settle();
    system->update();
    EXPECT_FALSE(system->hasFinished());
    EXPECT_FALSE(foreground->canRepaint()) << "a system nobody drew asks for no repaint";

    settle();
    nextStep();
    effect.render(); // as a frame records it (outside a frame it records nothing)
    system->update();
    EXPECT_TRUE(foreground->canRepaint()) << "a system drawn since its last update is painted again";

    settle();
    nextStep();
    system->update();
    EXPECT_FALSE(foreground->canRepaint()) << "one drawn only before its last update asks no more";
    g_drawPools.terminate();
}

TEST(ParticleManagerTest, RemoveAndTerminateEmptyTheRunningList)
{
    ParticleManager manager;
    auto effect = std::make_shared<ParticleEffect>();
    manager.addEffect(effect);
    manager.addEffect(effect);
    manager.addEffect(std::make_shared<ParticleEffect>());
    manager.removeEffect(effect);
    EXPECT_EQ(manager.getEffects().size(), 1u) << "every entry of the effect goes";
    manager.terminate();
    EXPECT_TRUE(manager.getEffects().empty());
}

} // namespace
