#pragma once
// Script form of the sound system's debug snapshot and of its entries.
#include "script/luavaluecasts.h"
#include "sound/sounddebugsnapshot.h"

int luavalue_push(const SoundChannelEntry& channel);
int luavalue_push(const SoundSourceEntry& source);
int luavalue_push(const SoundItemEntry& item);
int luavalue_push(const SoundEventRecord& event);
int luavalue_push(const SoundDebugSnapshot& snapshot);
