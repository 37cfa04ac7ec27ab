#include <gtest/gtest.h>

#include <memory>

#include "core/clock.h"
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
