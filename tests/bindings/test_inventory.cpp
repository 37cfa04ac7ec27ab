// Lookups through the framework's script bases; the names themselves are checked
// against the inventory (test_scriptapi.cpp).
#include <string>

#include "bindings/bindingstest.h"

class Inventory : public BindingsTest
{
};

TEST_F(Inventory, ClassesInheritTheirScriptBases)
{
    // Own tables hold only their own names; the base's are reached through it.
    EXPECT_EQ(eval<std::string>("type(ScheduledEvent.cancel)"), "function");
    EXPECT_EQ(eval<std::string>("type(Config.getClassName)"), "function");
    EXPECT_EQ(eval<std::string>("type(Event.nextCycle)"), "nil");
    EXPECT_EQ(eval<std::string>("type(StreamSoundSource.setLooping)"), "function");
    EXPECT_EQ(eval<std::string>("type(SoundChannel.setLooping)"), "nil");
}
