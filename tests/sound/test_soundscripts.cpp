/*
 * Runs Lua snippets against the registered sound tables and compares the one string each returns
 * with an expected line. The fixture starts the interpreter on top of the sound fixture, registers
 * the bindings and writes a tone file that the scripts play. The snippets join their results with
 * spaces, so one comparison checks argument conversion, class names and return values together.
 * The debug snapshot function is registered separately, in the test that uses it.
 */
#include <string>

#include "bindings/luabindings.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "game/things/position.h"
#include "sound/soundmanager.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

class SoundScriptTest : public soundtest::SoundTest
{
protected:
    // The base setup comes first because addFile and the sound system depend on it, and the tables
    // need a running interpreter. The tone decodes to 200000 bytes, above the manager's cache
    // limit, so playing it gives a stream.
    void SetUp() override
    {
        SoundTest::SetUp();
        g_lua.init();
        luabindings::registerSoundTables();
        addFile("tone.ogg", testsupport::toneOgg(1, 44100, 200000));
    }
    void TearDown() override
    {
        g_sounds.terminate(); // sources first, then the interpreter that holds some
        g_lua.terminate();
        SoundTest::TearDown();
    }

    // Calls the chunk with no arguments and one result, then pops that result as a string. Scripts
    // therefore have to return text, which is why they use tostring and table.concat.
    std::string run(const std::string& code)
    {
        g_lua.loadBuffer(code, "=sound test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<std::string>();
    }
};

TEST_F(SoundScriptTest, TablesAndClassesAreComplete)
{
    // The order of pairs is not defined, so the names are sorted before joining. The comparison is
    // exact: adding or removing a function in the table means changing this list.
    EXPECT_EQ(run(R"(
        local names = {}
        for name, value in pairs(g_sounds) do
            if type(value) == 'function' then names[#names + 1] = name end
        end
        table.sort(names)
        return table.concat(names, ' ')
    )"),
              "createSoundEffect disableAudio enableAudio getAudioDevice getAudioDevices getAudioFileNameById "
              "getChannel getRandomSoundIds getSoundEffectType isAudioEnabled isDebugMode isEaxEnabled "
              "loadClientFiles play preload refreshProtocolSoundSettings setAudioDevice setAudioEnabled "
              "setPosition stopAll toggleDebugMode");
}

TEST_F(SoundScriptTest, StreamsAnswerEverySourceFunction)
{
    // The stream answers true to isPlaying while its file may still be loading, and false after
    // stop. A source made by SoundSource.create also answers true, although play was never called
    // on it.
    EXPECT_EQ(run(R"(
        local s = g_sounds.play('/tone', 0, 0.5, 1)
        local out = { s:getClassName(), tostring(s:isPlaying()) }
        s:setName('named')
        s:setGain(0.25)
        s:setPosition({ x = 3, y = 4 })
        s:setVelocity({ x = 0, y = 0 })
        s:setFading(2, 1.5)
        s:setLooping(true)
        s:setRelative(false)
        s:setReferenceDistance(64)
        local effect = g_sounds.createSoundEffect()
        effect:setPreset('cave')
        s:setEffect(effect)
        s:removeEffect()
        s:stop()
        out[#out + 1] = tostring(s:isPlaying())
        local plain = SoundSource.create()
        out[#out + 1] = plain:getClassName()
        out[#out + 1] = tostring(plain:isPlaying())
        return table.concat(out, ' ')
    )"),
              "StreamSoundSource true false SoundSource true");
}

TEST_F(SoundScriptTest, ChannelsFromScripts)
{
    // The class name is read after the channel has stopped, so the script's own reference must
    // keep the source usable.
    EXPECT_EQ(run(R"(
        local c = g_sounds.getChannel(1)
        c:setGain(0.5)
        c:enqueue('tone', 0, 1, 1)
        c:disable()
        local off = tostring(c:isEnabled())
        c:enable()
        local s = c:play('tone', 0, 1, 1)
        c:stop(0)
        return table.concat({ c:getId(), c:getGain(), off, s:getClassName(), tostring(g_sounds.isAudioEnabled()) }, ' ')
    )"),
              "1 0.5 false StreamSoundSource true");
}

TEST_F(SoundScriptTest, DebugSnapshotAsNestedTables)
{
    luabindings::registerSoundSnapshotFunction();
    // A negative gain is stored as 0, which is the event gain in the expected line. The second
    // event has a default position and is dropped, so one event remains.
    g_sounds.recordProtocolSoundEvent(1, 77, 5, Position(100, 200, 7), 3, -0.5f, 2.0f, false);
    g_sounds.recordProtocolSoundEvent(1, 78, 5, Position(), 3, 0.5f, 2.0f, false); // invalid: not kept
    // Channel 1 has gain 0.25 but the sound is played directly, so its own gain of 0.5 comes back
    // unscaled. The lists become Lua tables counted from 1.
    EXPECT_EQ(run(R"(
        g_sounds.getChannel(1):setGain(0.25)
        local s = g_sounds.play('/tone', 0, 0.5, 1)
        local snap = g_sounds.getDebugSnapshot()
        local c = snap.channels[1]
        local src = snap.sources[1]
        local e = snap.events[1]
        return table.concat({ tostring(snap.audioEnabled), #snap.channels, c.name, c.gain, snap.totalSources,
            src.kind, src.channelName, tostring(src.streaming), src.gain, #snap.events, e.soundEffectId, e.gain,
            e.position.x, e.position.z, #snap.items }, ' ')
    )"),
              "true 12 Music 0.25 1 direct Direct true 0.5 1 77 0 100 7 0");
}

} // namespace
