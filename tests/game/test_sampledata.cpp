// The sample work directory's game data: what the writer makes loads in the client
// with the types the stand-in's world needs, and the files kept in workdir/things/
// are what the writer makes today.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/gamedata.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtypemanager.h"
#include "samplegamedata.h"

namespace {

using namespace sampledata;

// Reads in binary mode, so no byte is changed on the way. A file that cannot be opened gives an
// empty string, and the comparison below then fails and prints its hint.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns the writer's bytes into the same type that readFile() returns, one character per byte.
std::string text(const gamedata::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class SampleData : public GameDataTest
{
};

TEST_F(SampleData, TheWrittenFilesLoadWithTheTypesTheWorldUses)
{
    writeWorkFile("things.dat", thingTypeFile());
    writeWorkFile("things.spr", spriteFile());
    // The version is set before loading, because the layout of the thing-type file depends on it.
    ASSERT_EQ(run("g_game.setClientVersion(860)"), 0);
    ASSERT_TRUE(g_things.loadDat("/things"));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    // The empty text matches any message, so a single log line of whatever level fails the test.
    EXPECT_EQ(countLogs(""), 0) << "no warnings while loading";

    const auto& item = [](uint16_t id) -> const ThingType& { return *g_things.getThingType(id, ThingCategoryItem); };
    EXPECT_TRUE(item(Grass).isGround());
    EXPECT_TRUE(item(StoneFloor).isGround());
    EXPECT_TRUE(item(Wall).isNotWalkable());
    EXPECT_TRUE(item(Wall).isNotMoveable());
    EXPECT_TRUE(item(Wall).isOnBottom());
    EXPECT_EQ(item(Torch).getLight().intensity, 6);
    EXPECT_EQ(item(Torch).getLight().color, WarmLightColor);
    EXPECT_TRUE(item(GoldCoins).isStackable());
    EXPECT_TRUE(item(Sword).isPickupable());
    for (const uint16_t look : {PlayerLook, RatLook})
        EXPECT_EQ(g_things.getThingType(look, ThingCategoryCreature)->getNumPatternX(), 4) << "a picture per direction";
    EXPECT_EQ(g_sprites.getSpritesCount(), 9);
}

// Compares the files byte for byte and needs no game state, hence no fixture. After a change to
// the writer the kept files must be made again with the command in the message.
TEST(SampleDataFiles, TheKeptFilesAreWhatTheWriterMakes)
{
    const std::string folder = std::string(VELMORA_SAMPLE_WORKDIR) + "/things/";
    EXPECT_EQ(readFile(folder + "things.dat"), text(thingTypeFile())) << "run velmora_gamedata workdir/things";
    EXPECT_EQ(readFile(folder + "things.spr"), text(spriteFile())) << "run velmora_gamedata workdir/things";
}

} // namespace
