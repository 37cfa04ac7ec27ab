#pragma once
// The NPC chat window: the non-player characters taking part and the answer buttons.
#include <cstdint>
#include <string>
#include <vector>

struct NpcChatButton
{
    uint16_t id = 0;
    std::string text;
};

struct NpcChatWindowData
{
    std::vector<uint32_t> npcIds;
    std::vector<NpcChatButton> buttons;
};
