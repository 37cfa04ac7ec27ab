#include <gtest/gtest.h>

#include "sound/soundmanager.h"

namespace {

TEST(SoundManagerTest, ConstructionValues)
{
    SoundManager sounds;
    EXPECT_FALSE(sounds.isAudioEnabled()) << "no device is open before init";
    EXPECT_TRUE(sounds.getAudioDevice().empty());
    EXPECT_FALSE(sounds.isDebugMode());
    EXPECT_EQ(sounds.getSoundPathVersion(), -1);
    for (size_t i = 0; i < SoundManager::ProtocolVolumeCount; ++i)
        EXPECT_EQ(sounds.getProtocolVolume(i), 100);
    for (size_t i = 0; i < SoundManager::ProtocolSwitchCount; ++i)
        EXPECT_TRUE(sounds.getProtocolSwitch(i));
}

TEST(SoundManagerTest, ShutdownLeavesAudioOffWithOrWithoutADevice)
{
    SoundManager sounds;
    sounds.poll(); // before init: nothing to update
    sounds.init(); // may find no device on a machine without audio; the client runs on
    sounds.poll();
    sounds.terminate();
    EXPECT_FALSE(sounds.isAudioEnabled());
    sounds.terminate(); // a second shutdown finds nothing to release
}

} // namespace
