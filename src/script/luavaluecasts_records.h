#pragma once
// Script forms of the smaller game records: unjustified points, market and NPC sale
// data of item types, the party analyzer's members, destiny wheel gems and the NPC
// chat window.
#include "game/session/npcchatdata.h"
#include "game/session/partyanalyzerdata.h"
#include "game/session/unjustifiedpoints.h"
#include "game/session/wheelgem.h"
#include "game/things/marketdata.h"
#include "script/luavaluecasts.h"

int luavalue_push(const UnjustifiedPoints& points);
int luavalue_push(const MarketData& data);
int luavalue_push(const NPCData& data);
int luavalue_push(const PartyMemberStats& member);
int luavalue_push(const PartyMemberName& member);
int luavalue_push(const WheelGem& gem);
int luavalue_push(const NpcChatButton& button);
int luavalue_push(const NpcChatWindowData& window);
