/*
 * Fills a sound snapshot step by step. The channels have to be listed before sources are added,
 * because each source looks up its channel by id; finishSnapshotSources then sorts, counts and
 * caps the totals. The ambient items are ordered separately and share no state with the sources.
 */
#include "sound/sounddebugsnapshot.h"

#include <algorithm>

std::string soundSourceKind(int32_t channelId, bool itemAmbient)
{
    // The ambient flag wins over any channel id.
    if (itemAmbient)
        return "item-ambient";
    switch (channelId) {
    case 0:
        return "direct";
    case 1:
        return "music";
    case 2:
        return "ambient";
    case 3:
        return "protocol-main";
    case 10:
        return "ui";
    case 12:
        return "protocol-secondary";
    default:
        return "channel";
    }
}

void addSnapshotSource(SoundDebugSnapshot& snapshot, SoundSourceEntry source)
{
    source.gain = std::max(source.gain, 0.0f);
    // One source counts for at most 1, though its entry keeps the higher gain. Two sources of 0.7
    // on a channel show activity 1.0, while the master sum reaches 1.4 until it is capped.
    const float share = std::clamp(source.gain, 0.0f, 1.0f);
    for (SoundChannelEntry& channel : snapshot.channels) {
        if (channel.id != source.channelId)
            continue;
        ++channel.activeSources;
        channel.activity = std::min(channel.activity + share, 1.0f);
        break;
    }
    // Summed here, capped when the sources are finished.
    snapshot.masterActivity += share;
    snapshot.sources.push_back(std::move(source));
}

void finishSnapshotSources(SoundDebugSnapshot& snapshot)
{
    // Entries equal in gain, channel and name keep the order they were added in.
    std::stable_sort(snapshot.sources.begin(), snapshot.sources.end(),
                     [](const SoundSourceEntry& a, const SoundSourceEntry& b) {
                         if (a.gain != b.gain)
                             return a.gain > b.gain;
                         if (a.channelId != b.channelId)
                             return a.channelId < b.channelId;
                         return a.name < b.name;
                     });
    snapshot.totalSources = static_cast<int32_t>(snapshot.sources.size());
    snapshot.masterActivity = std::min(snapshot.masterActivity, 1.0f);
}

void sortSnapshotItems(std::vector<SoundItemEntry>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const SoundItemEntry& a, const SoundItemEntry& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.itemCount > b.itemCount;
    });
}
