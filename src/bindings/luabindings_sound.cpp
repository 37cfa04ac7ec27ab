// g_sounds and the sound classes: sources, streams, reverb effects and channels.
#include <memory>
#include <string>
#include <vector>

#include "bindings/luabindings.h"
#include "game/things/position.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "sound/sounddebugsnapshot.h"
#include "sound/combinedsoundsource.h"
#include "sound/soundchannel.h"
#include "sound/soundeffect.h"
#include "sound/soundmanager.h"
#include "sound/soundsource.h"
#include "sound/streamsoundsource.h"

namespace luabindings {

// Exposes the sound manager as g_sounds and the sound classes as script classes, then adds a debug
// snapshot that is turned into plain nested tables. The snapshot code works on the Lua stack: a
// table is created, each value is pushed above it and stored into it, and the finished table is
// itself stored into the one below. Its helpers therefore depend on every push being matched by
// one store. registerSoundSnapshotFunction adds its function to the g_sounds table made here, so
// it has to run after this function.
void registerSoundTables()
{
    g_lua.registerGlobalTable("g_sounds");
    g_lua.bindSingletonFunction("g_sounds", "preload", &SoundManager::preload, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "play", &SoundManager::play, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getChannel", &SoundManager::getChannel, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "disableAudio", &SoundManager::disableAudio, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioDevices", &SoundManager::getAudioDevices, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioDevice", &SoundManager::getAudioDevice, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "setAudioDevice", &SoundManager::setAudioDevice, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "setPosition", &SoundManager::setPosition, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "createSoundEffect", &SoundManager::createSoundEffect, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isEaxEnabled", &SoundManager::isEaxEnabled, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "loadClientFiles", &SoundManager::loadClientFiles, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getAudioFileNameById", &SoundManager::getAudioFileNameById, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getRandomSoundIds", &SoundManager::getRandomSoundIds, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "getSoundEffectType", &SoundManager::getSoundEffectType, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "refreshProtocolSoundSettings", &SoundManager::refreshProtocolSoundSettings,
                                &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "toggleDebugMode", &SoundManager::toggleDebugMode, &g_sounds);
    g_lua.bindSingletonFunction("g_sounds", "isDebugMode", &SoundManager::isDebugMode, &g_sounds);

    // Every member but setName is virtual: on a stream the stream's own version runs.
    g_lua.registerClass<SoundSource>("SoundSource");
    // The source starts out owned by a shared_ptr, the same kind of handle the other bindings work
    // with, so C++ code can go on holding it after the script drops its reference.
    g_lua.bindClassStaticFunction<SoundSource>("create", [] { return std::make_shared<SoundSource>(); });
    // Bound as a free function whose first parameter is the object itself, so the lambda must do
    // its own check for a missing object before using it.
    g_lua.bindClassFunction("SoundSource", "setName",
                            luabinder::bind_fun([](const SoundSourcePtr& source, const std::string& name) {
                                // A script can call this with an object that is nil, which arrives
                                // as an empty pointer. The call is then reported and dropped;
                                // going on would dereference null.
                                if (!source) {
                                    luabinder::warn_nil_object();
                                    return;
                                }
                                source->setName(name);
                            }));
    g_lua.bindClassMemberFunction<SoundSource>("play", &SoundSource::play);
    g_lua.bindClassMemberFunction<SoundSource>("stop", &SoundSource::stop);
    g_lua.bindClassMemberFunction<SoundSource>("isPlaying", &SoundSource::isPlaying);
    g_lua.bindClassMemberFunction<SoundSource>("setGain", &SoundSource::setGain);
    g_lua.bindClassMemberFunction<SoundSource>("setPosition", &SoundSource::setPosition);
    g_lua.bindClassMemberFunction<SoundSource>("setVelocity", &SoundSource::setVelocity);
    g_lua.bindClassMemberFunction<SoundSource>("setFading", &SoundSource::setFading);
    g_lua.bindClassMemberFunction<SoundSource>("setLooping", &SoundSource::setLooping);
    g_lua.bindClassMemberFunction<SoundSource>("setRelative", &SoundSource::setRelative);
    g_lua.bindClassMemberFunction<SoundSource>("setReferenceDistance", &SoundSource::setReferenceDistance);
    g_lua.bindClassMemberFunction<SoundSource>("setEffect", &SoundSource::setEffect);
    g_lua.bindClassMemberFunction<SoundSource>("removeEffect", &SoundSource::removeEffect);

    // Both name SoundSource as their base, so they follow its registration and are used through
    // the functions bound to it above. They add none of their own, and no create is bound for
    // them.
    g_lua.registerClass<CombinedSoundSource, SoundSource>("CombinedSoundSource");
    g_lua.registerClass<StreamSoundSource, SoundSource>("StreamSoundSource");

    // No create is bound for this class; g_sounds.createSoundEffect is the entry that scripts have
    // for it.
    g_lua.registerClass<SoundEffect>("SoundEffect");
    g_lua.bindClassMemberFunction<SoundEffect>("setPreset", &SoundEffect::setPreset);

    // Has no base class here, so its play, stop and setGain are separate bindings from those of
    // SoundSource even though the names match. Scripts reach a channel through
    // g_sounds.getChannel.
    g_lua.registerClass<SoundChannel>("SoundChannel");
    g_lua.bindClassMemberFunction<SoundChannel>("play", &SoundChannel::play);
    g_lua.bindClassMemberFunction<SoundChannel>("stop", &SoundChannel::stop);
    g_lua.bindClassMemberFunction<SoundChannel>("enqueue", &SoundChannel::enqueue);
    g_lua.bindClassMemberFunction<SoundChannel>("enable", &SoundChannel::enable);
    g_lua.bindClassMemberFunction<SoundChannel>("disable", &SoundChannel::disable);
    g_lua.bindClassMemberFunction<SoundChannel>("setGain", &SoundChannel::setGain);
    g_lua.bindClassMemberFunction<SoundChannel>("getGain", &SoundChannel::getGain);
    g_lua.bindClassMemberFunction<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    g_lua.bindClassMemberFunction<SoundChannel>("getId", &SoundChannel::getId);
}


namespace {
// setField of the value on top into the table under it.
template<typename T>
void field(const std::string& key, const T& value)
{
    // The overload is chosen by the type of the value, so a field of a new type needs a
    // luavalue_push of its own. It must push exactly one value: setField stores only the top one,
    // and a second would stay behind and be taken for the table by the next call.
    luavalue_push(value);
    g_lua.setField(key);
}

// Leaves exactly one value on the stack in either case, nil or a table with x, y and z, so callers
// can follow it with a single setField.
void pushPosition(const Position& position)
{
    // An invalid position becomes nil instead of a table of meaningless coordinates. Storing nil
    // under a key leaves the key absent, so a script can test it with a plain if.
    if (!position.isValid()) {
        g_lua.pushNil();
        return;
    }
    g_lua.createTable(0, 3);
    field("x", position.x);
    field("y", position.y);
    // The cast makes the template work with int, so z is pushed as a number whatever integer type
    // the position stores it in.
    field("z", static_cast<int>(position.z));
}

// Stores a vector as a Lua array under key in the table on top of the stack. pushOne gets one
// element and must leave exactly one value, normally a table it has just filled.
template<typename T, typename F>
void list(const std::string& key, const std::vector<T>& values, F pushOne)
{
    // The size goes in as array slots this time, not named ones. An empty vector still gives an
    // empty table and not nil, so scripts can loop over the list without testing it first.
    g_lua.createTable(static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        pushOne(values[i]);
        // Lua arrays start at 1, so values[0] goes to index 1 and three elements fill 1 to 3,
        // which lets # and ipairs see them all. The store also takes the element off, leaving the
        // array on top for the next round.
        g_lua.rawSeti(static_cast<int>(i + 1));
    }
    // Only now is the array on top with the outer table under it, so this store has to wait until
    // the loop has ended.
    g_lua.setField(key);
}
} // namespace

// Turns the whole snapshot into one table of copied values. Scripts get no link to live sources or
// channels, so they can keep or change the result freely.
static int pushSoundDebugSnapshot(const SoundDebugSnapshot& snapshot)
{
    // Nine named entries: five plain fields and the four lists. Keep the hint in step when adding
    // a field, though a wrong number costs only some memory or a resize.
    g_lua.createTable(0, 9);
    field("audioEnabled", snapshot.audioEnabled);
    field("debugMode", snapshot.debugMode);
    field("masterVolume", snapshot.masterVolume);
    field("masterActivity", snapshot.masterActivity);
    field("totalSources", snapshot.totalSources);
    list("channels", snapshot.channels, [](const SoundChannelEntry& c) {
        // From here until the lambda returns, the entry's table is on top, so each field call
        // lands in it and not in the array or the snapshot below.
        g_lua.createTable(0, 6);
        field("id", c.id);
        field("name", c.name);
        field("gain", c.gain);
        field("enabled", c.enabled);
        field("activeSources", c.activeSources);
        field("activity", c.activity);
    });
    list("sources", snapshot.sources, [](const SoundSourceEntry& s) {
        g_lua.createTable(0, 10);
        field("name", s.name);
        field("channelName", s.channelName);
        field("kind", s.kind);
        field("channelId", s.channelId);
        field("gain", s.gain);
        // Goes through the luavalue_push overload for its own type, without the validity test that
        // pushPosition makes for items and events.
        field("position", s.position);
        field("relative", s.relative);
        field("looping", s.looping);
        field("streaming", s.streaming);
        field("combined", s.combined);
    });
    list("items", snapshot.items, [](const SoundItemEntry& item) {
        g_lua.createTable(0, 7);
        field("itemId", item.itemId);
        field("effectId", item.effectId);
        field("audioFileId", item.audioFileId);
        field("itemCount", item.itemCount);
        field("distance", item.distance);
        // pushPosition only pushes, so the setField after it is what stores the value. With an
        // invalid position the entry ends up with six of its seven keys.
        pushPosition(item.position);
        g_lua.setField("position");
        field("fileName", item.fileName);
    });
    list("events", snapshot.events, [](const SoundEventRecord& e) {
        g_lua.createTable(0, 11);
        field("soundEffectId", e.soundEffectId);
        field("audioFileId", e.audioFileId);
        field("soundSource", e.soundSource);
        field("channelId", e.channelId);
        field("gain", e.gain);
        field("distance", e.distance);
        field("timestamp", e.timestamp);
        field("ageMs", e.ageMs);
        field("secondary", e.secondary);
        // Handled as for items: an event without a valid position has no position key, and the
        // other ten fields are still set.
        pushPosition(e.position);
        g_lua.setField("position");
        field("fileName", e.fileName);
    });
    // One result for Lua, the outer table; the lists have all been stored inside it by now.
    return 1;
}

void registerSoundSnapshotFunction()
{
    // This lambda takes the interface and returns a count of results, leaving the pushing to the
    // function it calls. The parameter stays unnamed because the helpers use the global g_lua.
    g_lua.bindSingletonFunction("g_sounds", "getDebugSnapshot", [](LuaInterface*) {
        // A snapshot returned by value lives until the end of this full expression, so the
        // reference stays valid while the tables are being built.
        return pushSoundDebugSnapshot(g_sounds.getDebugSnapshot());
    });
}

} // namespace luabindings
