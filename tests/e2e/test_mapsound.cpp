// Sounds of the game world from a real client process on the audio library's
// wave-file writer: init.lua loads a thing-type file and a sound catalogue written
// here and logs in to a game-server stand-in, which sends a map with two counted
// items near the player (an ambient loop), then a magic effect sound on the
// player's tile and one 8 tiles to the right. The script logs the sound debug
// snapshot; the test reads the wave back and measures each sound per channel. The
// wave and the client's log are kept in the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/clientrun.h"
#include "e2e/gamelogin.h"
#include "e2e/scenewriter.h"
#include "e2e/waveoutput.h"
#include "e2e/wirewriter.h"
#include "gameserverstandin.h"
#include "sound/sounds.pb.h"
#include "support/oggwriter.h"
#include "support/wavefile.h"

namespace {

using namespace e2erun;
using namespace e2esound;
using namespace e2ewire;
namespace pb = velmora::protobuf::sounds;

// The things and the layout of the map are those of client version 860; the magic
// effect list with sounds comes with protocol version 1203.
constexpr int ClientVersion = 860;
constexpr int ProtocolVersion = 1203;
constexpr uint32_t PlayerId = 0x10000001;
constexpr uint16_t Ground = 100;
constexpr uint16_t Brazier = 101; // the counted item
constexpr uint16_t NearSound = 500;
constexpr uint16_t RightSound = 501;
constexpr double HumHz = 330.0;
constexpr double NearHz = 550.0;
constexpr double RightHz = 880.0;
// No sound plays at this pitch: what the wave holds there is broadband noise (the
// click of a stream that ran dry on a busy machine), measured to be taken off.
constexpr double QuietHz = 770.0;

// Items 100 ground and 101 plain; creature type 1; effect 1.
std::string thingTypeFile()
{
    Writer dat;
    dat.u32(0x11223344).u16(101).u16(1).u16(1).u16(0);
    dat.u8(0).u16(120); // 100: ground
    frame(dat, 1);
    frame(dat, 2); // 101
    frame(dat, 1); // creature 1
    frame(dat, 1); // effect 1
    return dat.text();
}

// Audio files 1 (the hum of braziers), 2 and 3; sound effects 500 and 501 (own
// attack spells) on files 2 and 3; braziers heard within 8 tiles.
std::string soundbank()
{
    pb::Sounds bank;
    const char* const names[] = {"hum.ogg", "near.ogg", "right.ogg"};
    for (uint32_t id = 1; id <= 3; ++id) {
        pb::Sound* sound = bank.add_sound();
        sound->set_id(id);
        sound->set_filename(names[id - 1]);
    }
    for (auto [id, file] : {std::pair{NearSound, 2u}, std::pair{RightSound, 3u}}) {
        pb::NumericSoundEffect* effect = bank.add_numeric_sound_effect();
        effect->set_id(id);
        effect->set_numeric_sound_type(pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK);
        effect->mutable_simple_sound_effect()->set_sound_id(file);
    }
    pb::AmbienceObjectStream* stream = bank.add_ambience_object_stream();
    stream->set_id(7);
    stream->add_counted_appearance_types(Brazier);
    stream->set_max_sound_distance(8);
    auto* hum = stream->add_sound_effects();
    hum->set_count(1);
    hum->set_looping_sound_id(1);
    return bank.SerializeAsString();
}

void magicEffectSound(nettest::Peer& peer, const wire::Format& format, uint16_t x, uint16_t soundId)
{
    Writer effect;
    effect.u8(0x83).pos(x, 100, 7);
    effect.u8(6).u8(1).u16(soundId); // the own battle's sound
    effect.u8(0);
    peer.send(wire::frame(effect.data, format));
}

TEST(MapSoundE2E, AmbientLoopAndPositionalSoundsReachTheWave)
{
    TempWorkDir dir;
    const WaveOutput audio(dir);
    const std::string& wave = audio.wave();
    dir.write("things.dat", thingTypeFile());
    dir.write("assets/catalog-sound.json", R"([{"type": "sounds", "file": "sounds.dat"}])");
    dir.write("assets/sounds.dat", soundbank());
    const std::string sounds = "sounds/" + std::to_string(ProtocolVersion) + "/";
    // Half a second of 165 whole periods: the loop has no seam.
    dir.write(sounds + "hum.ogg", testsupport::toneOgg(1, 44100, 44100, HumHz, 0.3));
    dir.write(sounds + "near.ogg", softTone(44100 * 4 / 10, NearHz, 0.3));
    // Longer: were both sounds to start together, it would outlast the near one.
    dir.write(sounds + "right.ogg", softTone(44100 * 12 / 10, RightHz, 0.6));

    nettest::GameServerStandIn game;
    game.serve([&](nettest::Peer& peer) {
        const wire::Format plain = logIn(peer, ClientVersion, PlayerId);

        Writer map;
        map.u8(0x33).u8(3).u8(3); // a 3 x 3 area: (99, 99) to (101, 101)
        map.u8(0x64).pos(100, 100, 7);
        map.u16(Ground).u16(Brazier).u16(0xFF00); // (99, 99)
        map.u16(Ground).u16(0xFF00);              // (99, 100)
        map.u16(Ground).u16(Brazier).u16(0xFF00); // (99, 101)
        map.u16(Ground).u16(0xFF00);              // (100, 99)
        map.u16(Ground);                          // (100, 100): the player
        creature(map, PlayerId, "Ayla", 1);
        map.u16(0xFFFF);                          // the rest skipped
        peer.send(wire::frame(map.data, plain));

        // The hum alone first, then each sound on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        magicEffectSound(peer, plain, 100, NearSound);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        magicEffectSound(peer, plain, 108, RightSound);
        peer.waitForClose(std::chrono::seconds(20));
    });

    const std::string script = "GAME_PORT = " + std::to_string(game.port()) + "\n" +
                               "g_gameConfig.setLastSupportedVersion(1281)\n" +
                               "g_game.setProtocolVersion(" + std::to_string(ProtocolVersion) + ")\n" +
                               "g_game.setClientVersion(" + std::to_string(ClientVersion) + ")\n" + R"(
local function finish() g_app.exit() end
check('audio', g_sounds.isAudioEnabled(), true)
check('dat loaded', g_things.loadDat('/things'), true)
check('catalogue loaded', g_sounds.loadClientFiles('/assets/'), true)

local function pos(p) return p and string.format('%d,%d,%d', p.x, p.y, p.z) or 'none' end
local function logSnapshot(s)
  say(string.format('snapshot audio=%s sources=%d items=%d events=%d', tostring(s.audioEnabled), s.totalSources,
                    #s.items, #s.events))
  for _, c in ipairs(s.channels) do
    if c.activeSources > 0 then say(string.format('channel %d %s active=%d', c.id, c.name, c.activeSources)) end
  end
  for _, src in ipairs(s.sources) do
    say(string.format('source %s channel=%d looping=%s position=%d,%d gain=%.3f', src.kind, src.channelId,
                      tostring(src.looping), src.position.x, src.position.y, src.gain))
  end
  for _, item in ipairs(s.items) do
    say(string.format('item %d stream=%d file=%s count=%d distance=%.3f at %s', item.itemId, item.effectId,
                      item.fileName, item.itemCount, item.distance, pos(item.position)))
  end
  for _, e in ipairs(s.events) do
    say(string.format('event %d source=%d channel=%d secondary=%s file=%s distance=%.1f gain=%.3f at %s',
                      e.soundEffectId, e.soundSource, e.channelId, tostring(e.secondary), e.fileName, e.distance,
                      e.gain, pos(e.position)))
  end
end

local function waitForSounds(tries)
  local s = g_sounds.getDebugSnapshot()
  if #s.events >= 2 then
    logSnapshot(s)
    g_dispatcher.scheduleEvent(finish, 1200)
  elseif tries > 0 then
    g_dispatcher.scheduleEvent(function() waitForSounds(tries - 1) end, 50)
  else
    say('FAIL no sounds')
    logSnapshot(s)
    finish()
  end
end

function g_game.onConnectionError(message) say('FAIL connection error ' .. message) finish() end
function g_game.onMapDescription()
  say('player at ' .. pos(g_game.getLocalPlayer():getPosition()))
  waitForSounds(200)
end
g_game.loginWorld('acc', 'pw', 'World', '127.0.0.1', GAME_PORT, 'Ayla', '', '', '')
g_dispatcher.scheduleEvent(function() say('FAIL timed out') finish() end, 25000)
)";
    const auto [status, output] = runClient(dir, script, std::chrono::seconds(45));
    game.join();

    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    const std::string kept = std::string(VELMORA_TEST_OUTPUT_DIR) + "/sound-map";
    std::ofstream(kept + ".log") << output;
    std::error_code copyError;
    std::filesystem::copy_file(wave, kept + ".wav", std::filesystem::copy_options::overwrite_existing, copyError);

    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_EQ(output.find("exception"), std::string::npos) << output;
    ASSERT_EQ(game.failure(), "");

    // The snapshot: the braziers' hum, both sounds with their channel and distance.
    const std::vector<std::string> expected = {
        "player at 100,100,7\n",
        "snapshot audio=true",
        "item 101 stream=7 file=hum.ogg count=2 distance=1.414 at 99,99,7\n",
        "event 501 source=1 channel=3 secondary=false file=right.ogg distance=8.0 gain=0.001 at 108,100,7\n",
        "event 500 source=1 channel=3 secondary=false file=near.ogg distance=0.0 gain=1.000 at 100,100,7\n",
    };
    ASSERT_TRUE(linesInOrder(output, expected));
    EXPECT_NE(output.find("source item-ambient channel=2 looping=true position=0,0"), std::string::npos) << output;

    // The wave, in windows of 100 ms (whole periods of each tone).
    const testsupport::WaveData data = testsupport::readWave(wave);
    ASSERT_EQ(data.channels, 2) << output;
    const size_t window = 4410;
    // The last window is left out: the device closed in the middle of the sounds, and
    // the cut spreads into every frequency.
    ASSERT_GT(data.frames(), 2 * window) << output;
    const size_t windows = data.frames() / window - 1;
    auto level = [&](int channel, size_t index, double hz) {
        return data.toneLevel(channel, index * window, (index + 1) * window, hz);
    };
    // Energy of a tone per channel over windows [from, windows), and the windows it
    // sounds in.
    struct Tone
    {
        double left = 0.0, right = 0.0;
        size_t windows = 0;
        size_t longestRun = 0;
        size_t last = 0;
    };
    auto measure = [&](double hz, double floor, size_t from) {
        Tone tone;
        size_t run = 0;
        for (size_t i = from; i < windows; ++i) {
            const double l = level(0, i, hz);
            const double r = level(1, i, hz);
            tone.left += l * l;
            tone.right += r * r;
            if (std::max(l, r) > floor) {
                ++tone.windows;
                tone.last = i;
                tone.longestRun = std::max(tone.longestRun, ++run);
            } else {
                run = 0;
            }
        }
        return tone;
    };
    const Tone hum = measure(HumHz, 0.05, 0);
    const Tone near = measure(NearHz, 0.01, 0);
    // The right sound came 700 ms after the near one: measured from a window after
    // that has ended (the end of a tone spreads a little into every frequency).
    const Tone right = measure(RightHz, 0.0001, near.last + 2);
    const Tone noise = measure(QuietHz, 1.0, near.last + 2);
    std::ostringstream figures;
    figures << "hum L " << hum.left << " R " << hum.right << " run " << hum.longestRun << "; near L " << near.left
            << " R " << near.right << " windows " << near.windows << "; right L " << right.left << " R "
            << right.right << " windows " << right.windows << "; noise L " << noise.left << " R " << noise.right;
    SCOPED_TRACE(figures.str());
    std::ofstream(kept + ".txt") << figures.str() << "\n";

    // The hum loops: it sounds far longer than its half-second file, centred.
    EXPECT_GE(hum.longestRun, 15u);
    EXPECT_NEAR(hum.left / hum.right, 1.0, 0.05);
    // The sound on the player's tile: full gain, centred.
    EXPECT_GE(near.windows, 3u);
    EXPECT_NEAR(near.left / near.right, 1.0, 0.05);
    // The sound 8 tiles to the right: at the edge of hearing, in the right channel.
    EXPECT_GE(right.windows, 3u);
    EXPECT_GT(right.right - noise.right, 100.0 * std::max(0.0, right.left - noise.left));
    EXPECT_LT(right.right, 0.001 * near.right) << "the distance made it quiet";
}

} // namespace
