/*
 * Declares one-way conversions from C++ to Lua: an overload leaves one table on the stack and
 * returns 1, and nothing here reads a table back. The argument's type picks the overload.
 */
#pragma once
// Script forms of the imbuement, blessing, daily reward and forge records.
#include "game/session/blessdata.h"
#include "game/session/dailyrewarddata.h"
#include "game/session/forgedata.h"
#include "game/session/imbuementdata.h"
#include "script/luavaluecasts.h"

// With all overloads declared before any definition, a record can hold another without regard to
// the order in which the source file defines them.
int luavalue_push(const ImbuementSource& source);
int luavalue_push(const ImbuementInfo& imbuement);
int luavalue_push(const ImbuementTrackerEntry& entry);
int luavalue_push(const BlessEntry& entry);
int luavalue_push(const BlessLogEntry& entry);
int luavalue_push(const BlessDialogData& dialog);
int luavalue_push(const DailyRewardChoice& choice);
int luavalue_push(const DailyRewardBundleItem& item);
int luavalue_push(const DailyReward& reward);
int luavalue_push(const DailyRewardBonus& bonus);
int luavalue_push(const DailyRewardData& data);
int luavalue_push(const ForgeItem& item);
int luavalue_push(const ForgePrice& price);
int luavalue_push(const ForgeClassPrices& prices);
int luavalue_push(const ForgeFusionGrade& grade);
int luavalue_push(const ForgeTransfer& transfer);
// The form varies with the data: two dust keys exist only when hasConvergence is set.
int luavalue_push(const ForgeData& data);
int luavalue_push(const OpenForgeData& data);
int luavalue_push(const ForgeHistoryEntry& entry);
int luavalue_push(const ForgeResult& result);
