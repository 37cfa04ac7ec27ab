/*
 * Turns a snapshot of the sound system into nested Lua tables for scripts. The snapshot's own
 * function sets the overall values and four collections, while the channel, source, item and event
 * overloads give the form of single entries. The position keys need the Position conversion, which
 * is why luavaluecasts_game.h is included.
 */
#include "script/luavaluecasts_sound.h"

#include "script/luarecordfields.h"
#include "script/luavaluecasts_game.h"

using luabinder::new_record;
using luabinder::set_field;

int luavalue_push(const SoundChannelEntry& channel)
{
    new_record(6);
    set_field("id", channel.id);
    set_field("name", channel.name);
    set_field("gain", channel.gain);
    set_field("enabled", channel.enabled);
    set_field("activeSources", channel.activeSources);
    set_field("activity", channel.activity);
    return 1;
}

int luavalue_push(const SoundSourceEntry& source)
{
    new_record(10);
    set_field("name", source.name);
    set_field("channelName", source.channelName);
    set_field("kind", source.kind);
    set_field("channelId", source.channelId);
    set_field("gain", source.gain);
    // The default Position is pushed as nil, and storing nil in a new table creates no key. The
    // ten given to new_record is then the highest number of keys, not the exact one.
    set_field("position", source.position);
    set_field("relative", source.relative);
    set_field("looping", source.looping);
    set_field("streaming", source.streaming);
    set_field("combined", source.combined);
    return 1;
}

int luavalue_push(const SoundItemEntry& item)
{
    new_record(7);
    set_field("itemId", item.itemId);
    set_field("effectId", item.effectId);
    set_field("audioFileId", item.audioFileId);
    set_field("itemCount", item.itemCount);
    set_field("distance", item.distance);
    // An item without a map position has no "position" key.
    set_field("position", item.position);
    set_field("fileName", item.fileName);
    return 1;
}

int luavalue_push(const SoundEventRecord& event)
{
    new_record(11);
    set_field("soundEffectId", event.soundEffectId);
    set_field("audioFileId", event.audioFileId);
    set_field("soundSource", event.soundSource);
    set_field("channelId", event.channelId);
    set_field("gain", event.gain);
    set_field("distance", event.distance);
    set_field("timestamp", event.timestamp);
    set_field("ageMs", event.ageMs);
    set_field("secondary", event.secondary);
    // The key can be missing here for the same reason, so a script must check for nil before it
    // reads x, y or z.
    set_field("position", event.position);
    set_field("fileName", event.fileName);
    return 1;
}

int luavalue_push(const SoundDebugSnapshot& snapshot)
{
    new_record(9);
    set_field("audioEnabled", snapshot.audioEnabled);
    set_field("debugMode", snapshot.debugMode);
    set_field("masterVolume", snapshot.masterVolume);
    set_field("masterActivity", snapshot.masterActivity);
    set_field("totalSources", snapshot.totalSources);
    // The four collections are set even when they are empty; "totalSources" is a field of its own
    // and is not computed from "sources" here.
    set_field("channels", snapshot.channels);
    set_field("sources", snapshot.sources);
    set_field("items", snapshot.items);
    set_field("events", snapshot.events);
    return 1;
}
