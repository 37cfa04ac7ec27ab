#pragma once
// Imbuement records: the imbuements a window offers and the imbued equipment of the
// tracker, filled by the message parsers and handed to scripts as tables.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/session/recorditem.h"

struct ImbuementSource
{
    RecordItemPtr item;
    std::string description;
};

struct ImbuementInfo
{
    uint32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint16_t imageId = 0;
    uint32_t duration = 0;
    bool premiumOnly = false;
    std::vector<ImbuementSource> sources;
    uint32_t cost = 0;
    uint8_t successRate = 0;
    uint32_t protectionCost = 0;
};

// An imbuement in one slot of a tracked item.
struct ImbuementTrackerSlot
{
    std::string name;
    uint16_t iconId = 0;
    uint32_t duration = 0;
    bool state = false;
};

struct ImbuementTrackerEntry
{
    uint8_t slot = 0;
    uint8_t totalSlots = 0;
    RecordItemPtr item;
    // Slot index (from 0) -> its imbuement; empty slots are absent.
    std::map<uint8_t, ImbuementTrackerSlot> slots;
};
