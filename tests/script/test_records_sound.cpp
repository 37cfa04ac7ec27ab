/*
 * Checks how a sound debug snapshot becomes a script table, by comparing a text dump of that table
 * with the exact text expected. An untouched snapshot covers the defaults and empty lists, a
 * filled one the entries of the four lists. The dump has its keys in alphabetical order, so a new
 * field must go into the expected text at its sorted place.
 */
#include "recordtest.h"
#include "script/luavaluecasts_sound.h"

namespace {

using SoundRecordTest = RecordTest;

TEST_F(SoundRecordTest, EmptySnapshotHoldsEmptyLists)
{
    EXPECT_EQ(dumpOf(SoundDebugSnapshot{}), "{audioEnabled=false,channels={},debugMode=false,events={},items={},"
                                            "masterActivity=0,masterVolume=100,sources={},totalSources=0}");
}

TEST_F(SoundRecordTest, EntriesOfAFullSnapshot)
{
    SoundDebugSnapshot snapshot;
    snapshot.audioEnabled = true;
    snapshot.masterActivity = 0.5f;
    snapshot.totalSources = 1;
    snapshot.channels = {{3, "Effect", 0.75f, false, 1, 0.25f}};
    // Of the four flags only the first, relative, is set, so a mix-up with a neighbouring flag
    // would show in the dump.
    snapshot.sources = {{"hit.ogg", "Effect", "protocol-main", 3, 1.5f, {10, -4}, true, false, false, false}};
    // An item sound without a map position has no position key.
    snapshot.items = {{3031, 4000000000u, 7, 2, 1.5f, Position(), "rain.ogg"},
                      {100, 1, 2, 3, 0.0f, Position(100, 200, 7), ""}};
    SoundEventRecord event;
    event.soundEffectId = 12;
    // Above 2147483647, the largest signed 32-bit value, so a signed conversion on the way would
    // show as a negative number.
    event.audioFileId = 3000000000u;
    event.soundSource = 2;
    event.channelId = 12;
    event.gain = 0.5f;
    event.distance = 2.0f;
    event.timestamp = (1ull << 53) + 1; // beyond a double's whole numbers: the nearest one
    event.ageMs = 40;
    event.secondary = true;
    event.position = Position(1, 2, 3);
    event.fileName = "boom.ogg";
    // Left at its defaults: it gets no position key, while its zero numbers and empty file name
    // still appear.
    SoundEventRecord nowhere;
    snapshot.events = {event, nowhere};
    EXPECT_EQ(dumpOf(snapshot),
              "{audioEnabled=true,channels={[1]={activeSources=1,activity=0.25,enabled=false,gain=0.75,id=3,"
              "name=\"Effect\"}},debugMode=false,events={[1]={ageMs=40,audioFileId=3000000000,channelId=12,"
              "distance=2,fileName=\"boom.ogg\",gain=0.5,position={x=1,y=2,z=3},secondary=true,soundEffectId=12,"
              "soundSource=2,timestamp=9007199254740992},[2]={ageMs=0,audioFileId=0,channelId=0,distance=0,"
              "fileName=\"\",gain=0,secondary=false,soundEffectId=0,soundSource=0,timestamp=0}},"
              "items={[1]={audioFileId=7,distance=1.5,effectId=4000000000,fileName=\"rain.ogg\",itemCount=2,"
              "itemId=3031},[2]={audioFileId=2,distance=0,effectId=1,fileName=\"\",itemCount=3,itemId=100,"
              "position={x=100,y=200,z=7}}},masterActivity=0.5,masterVolume=100,sources={[1]={channelId=3,"
              "channelName=\"Effect\",combined=false,gain=1.5,kind=\"protocol-main\",looping=false,name=\"hit.ogg\","
              "position={x=10,y=-4},relative=true,streaming=false}},totalSources=1}");
}

} // namespace
