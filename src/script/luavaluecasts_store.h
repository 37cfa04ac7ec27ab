#pragma once
// Script forms of the store records. Some keys depend on the client version: the
// plain overloads read it from g_game, the luabinder forms take it as an argument.
#include <cstdint>

#include "game/session/storedata.h"
#include "script/luavaluecasts.h"

int luavalue_push(const StoreCategory& category);
int luavalue_push(const StoreSubOffer& subOffer);
int luavalue_push(const StoreOffer& offer);
int luavalue_push(const StoreHomeOffer& offer);
int luavalue_push(const StoreOfferPage& page);

namespace luabinder {
int push_store_sub_offer(const StoreSubOffer& subOffer, uint16_t clientVersion);
int push_store_offer(const StoreOffer& offer, uint16_t clientVersion);
int push_store_offer_page(const StoreOfferPage& page, uint16_t clientVersion);
} // namespace luabinder
