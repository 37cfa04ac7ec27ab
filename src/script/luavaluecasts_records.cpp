/*
 * Builds one Lua table for a record and returns 1, the number of values left on the stack. In each
 * function new_record opens the table, and the set_field calls that follow fill the table on top
 * of the stack, so the order of these two steps matters. The conversion goes one way, from the
 * game to scripts.
 */
#include "script/luavaluecasts_records.h"

#include "script/luarecordfields.h"

using luabinder::new_record;
using luabinder::set_field;

int luavalue_push(const UnjustifiedPoints& points)
{
    // The argument equals the number of keys set below, here seven; a key added or dropped changes
    // both. The other records here keep the same rule.
    new_record(7);
    set_field("killsDay", points.killsDay);
    set_field("killsDayRemaining", points.killsDayRemaining);
    set_field("killsWeek", points.killsWeek);
    set_field("killsWeekRemaining", points.killsWeekRemaining);
    set_field("killsMonth", points.killsMonth);
    set_field("killsMonthRemaining", points.killsMonthRemaining);
    set_field("skullTime", points.skullTime);
    return 1;
}

int luavalue_push(const MarketData& data)
{
    new_record(6);
    set_field("category", data.category);
    set_field("name", data.name);
    set_field("requiredLevel", data.requiredLevel);
    set_field("restrictVocation", data.restrictVocation);
    set_field("showAs", data.showAs);
    set_field("tradeAs", data.tradeAs);
    return 1;
}

int luavalue_push(const NPCData& data)
{
    new_record(6);
    set_field("name", data.name);
    set_field("location", data.location);
    set_field("salePrice", data.salePrice);
    set_field("buyPrice", data.buyPrice);
    set_field("currencyObjectTypeId", data.currencyObjectTypeId);
    set_field("currencyQuestFlagDisplayName", data.currencyQuestFlagDisplayName);
    return 1;
}

int luavalue_push(const PartyMemberStats& member)
{
    // The amounts go whole: a party's damage passes 2^31 in a long hunt.
    new_record(6);
    // The id uses the same key in the name record below, so a script can match a member's amounts
    // with its name.
    set_field("memberID", member.memberId);
    set_field("highlight", member.highlight);
    set_field("loot", member.loot);
    set_field("supply", member.supply);
    set_field("damage", member.damage);
    set_field("healing", member.healing);
    return 1;
}

int luavalue_push(const PartyMemberName& member)
{
    new_record(2);
    set_field("memberID", member.memberId);
    set_field("memberName", member.memberName);
    return 1;
}

int luavalue_push(const WheelGem& gem)
{
    new_record(7);
    // The gem is read through its accessors, and the keys "gemDomain" and "gemType" carry a prefix
    // that the accessors lack.
    set_field("gemID", gem.gemId());
    set_field("locked", gem.locked());
    set_field("gemDomain", gem.domain());
    set_field("gemType", gem.type());
    set_field("lesserBonus", gem.lesserBonus());
    set_field("regularBonus", gem.regularBonus());
    set_field("supremeBonus", gem.supremeBonus());
    return 1;
}

int luavalue_push(const NpcChatButton& button)
{
    new_record(2);
    set_field("id", button.id);
    set_field("text", button.text);
    return 1;
}

int luavalue_push(const NpcChatWindowData& window)
{
    new_record(2);
    set_field("npcIds", window.npcIds);
    // NpcChatButton has its own overload above, which gives a button its "id" and "text" keys.
    set_field("buttons", window.buttons);
    return 1;
}
