#pragma once
// One picture of what the sound system is doing, for the script debug window: the
// master state, the twelve standard channels, the playing sources, the ambient item
// sounds and the recent protocol sound events. A plain value that refers back to no
// live object. Built on the logic thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/point.h"
#include "game/things/position.h"

struct SoundChannelEntry
{
    int32_t id = 0;
    std::string name;
    float gain = 1.0f;
    bool enabled = true;
    int32_t activeSources = 0;
    // How busy the channel is: the sum of its sources' gains, at most 1.
    float activity = 0.0f;
};

struct SoundSourceEntry
{
    std::string name;
    std::string channelName;
    std::string kind;
    int32_t channelId = 0;
    float gain = 0.0f;
    TPoint<int> position;
    bool relative = false;
    bool looping = false;
    bool streaming = false;
    bool combined = false;
};

// An ambient sound and the nearest item that makes it.
struct SoundItemEntry
{
    uint16_t itemId = 0;
    uint32_t effectId = 0;
    uint32_t audioFileId = 0;
    uint32_t itemCount = 0;
    float distance = 0.0f;
    Position position;
    std::string fileName;
};

// A protocol sound the manager played.
struct SoundEventRecord
{
    uint16_t soundEffectId = 0;
    uint32_t audioFileId = 0;
    uint8_t soundSource = 0;
    int32_t channelId = 0;
    float gain = 0.0f;
    float distance = 0.0f;
    // Milliseconds of the clock when it was recorded.
    uint64_t timestamp = 0;
    // Set when a snapshot is made.
    int32_t ageMs = 0;
    bool secondary = false;
    Position position;
    std::string fileName;
};

struct SoundDebugSnapshot
{
    bool audioEnabled = false;
    bool debugMode = false;
    int32_t masterVolume = 100;
    float masterActivity = 0.0f;
    int32_t totalSources = 0;
    std::vector<SoundChannelEntry> channels;
    std::vector<SoundSourceEntry> sources;
    std::vector<SoundItemEntry> items;
    std::vector<SoundEventRecord> events;
};

// The kind text of a playing source: "item-ambient" for an ambient item sound,
// otherwise by its channel.
std::string soundSourceKind(int32_t channelId, bool itemAmbient);

// Adds a playing source: its gain (raised to 0) counts towards its channel when the
// channel is listed, and towards the master activity. Call finishSnapshotSources
// once every source is in.
void addSnapshotSource(SoundDebugSnapshot& snapshot, SoundSourceEntry source);
// Orders the sources (louder first, then by channel id, then by name), counts them
// and caps the master activity at 1.
void finishSnapshotSources(SoundDebugSnapshot& snapshot);
// Orders the ambient items: nearer first, then those with more items.
void sortSnapshotItems(std::vector<SoundItemEntry>& items);
