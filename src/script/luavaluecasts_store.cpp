/*
 * Builds the Lua tables of the store: categories, offers, sub-offers, home offers and pages. The
 * keys depend on the offer type, the state, the page name and the client version. The overloads
 * for sub-offers, offers and pages ask g_game for the version and hand it to the luabinder
 * functions, which pass it down from page to offer to sub-offer, so one table follows one version
 * throughout. Key counts are worked out before new_record and must follow the same conditions as
 * the set_field calls.
 */
#include "script/luavaluecasts_store.h"

#include "game/session/game.h"
#include "script/luarecordfields.h"

using luabinder::new_record;
using luabinder::set_field;

namespace {

// From this client version on, offers carry their details in their sub-offers.
constexpr uint16_t SubOfferDetailsVersion = 1310;

// The numbers are compared with the type field of both offer records. OfferOutfitBySex has keys of
// its own only in the plain offer; a home offer with that type gets the common keys alone.
enum OfferType : uint8_t
{
    OfferIcon = 0,
    OfferMount = 1,
    OfferOutfit = 2,
    OfferItem = 3,
    OfferOutfitBySex = 4
};

// Pages the store recognises by their exact names.
constexpr std::string_view HomePage = "Home";
constexpr std::string_view SearchPage = "Search";

// Also serves as the element writer that push_list calls for the home page's banners.
int push_banner(const StoreBanner& banner)
{
    new_record(5);
    set_field("image", banner.image);
    set_field("bannerType", banner.bannerType);
    set_field("offerId", banner.offerId);
    set_field("unknownByte1", banner.unknownByte1);
    set_field("unknownByte2", banner.unknownByte2);
    return 1;
}

} // namespace

int luavalue_push(const StoreCategory& category)
{
    const bool hasParent = !category.parent.empty();
    new_record(hasParent ? 5 : 4);
    set_field("name", category.name);
    if (hasParent)
        set_field("parent", category.parent);
    set_field("state", category.state);
    set_field("icons", category.icons);
    // Only top-level categories list their children.
    if (hasParent)
        set_field("subCategories", std::vector<StoreCategory>());
    else
        set_field("subCategories", category.subCategories);
    return 1;
}

int luavalue_push(const StoreSubOffer& subOffer)
{
    return luabinder::push_store_sub_offer(subOffer, g_game.getClientVersion());
}

int luavalue_push(const StoreOffer& offer)
{
    return luabinder::push_store_offer(offer, g_game.getClientVersion());
}

int luavalue_push(const StoreHomeOffer& offer)
{
    int fields = 15;
    // The outfit test must come first, because 2 is also <= OfferItem. An outfit has 15 + 2 = 17
    // keys, an icon, mount or item 16, and a higher type 15.
    fields += offer.type == OfferOutfit ? 2 : (offer.type <= OfferItem ? 1 : 0);
    new_record(fields);
    set_field("name", offer.name);
    set_field("unknownByte", offer.unknownByte);
    set_field("id", offer.id);
    set_field("unknownU16", offer.unknownU16);
    set_field("price", offer.price);
    set_field("coinType", offer.coinType);
    set_field("disabledReasonIndex", offer.disabledReasonIndex);
    set_field("unknownByte2", offer.unknownByte2);
    set_field("type", offer.type);
    switch (offer.type) {
    case OfferIcon:
        set_field("icon", offer.icon);
        break;
    case OfferMount:
        set_field("mountClientId", offer.mountClientId);
        break;
    case OfferOutfit:
        set_field("sexId", offer.sexId);
        // From here set_field writes into the nested colour table. The lua_setfield below stores
        // that table under "outfit" and pops it, so the later keys go to the offer again.
        new_record(4);
        set_field("lookHead", offer.lookHead);
        set_field("lookBody", offer.lookBody);
        set_field("lookLegs", offer.lookLegs);
        set_field("lookFeet", offer.lookFeet);
        lua_setfield(g_lua.getLuaState(), -2, "outfit");
        break;
    case OfferItem:
        set_field("itemType", offer.itemType);
        break;
    default:
        break;
    }
    set_field("tryOnType", offer.tryOnType);
    set_field("collection", offer.collection);
    set_field("popularityScore", offer.popularityScore);
    set_field("stateNewUntil", offer.stateNewUntil);
    set_field("userConfiguration", offer.userConfiguration);
    set_field("productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const StoreOfferPage& page)
{
    return luabinder::push_store_offer_page(page, g_game.getClientVersion());
}

namespace luabinder {

int push_store_sub_offer(const StoreSubOffer& subOffer, uint16_t clientVersion)
{
    const bool details = clientVersion < SubOfferDetailsVersion;
    const bool limited = subOffer.state == 2;
    // Six keys are common. A disabled sub-offer with state 2 has 6 + 2 + 2 + 4 = 14 keys at
    // version 1309 and 10 at version 1310; an enabled one in another state has 6 at version 1310.
    new_record(6 + (subOffer.disabled ? 2 : 0) + (limited ? 2 : 0) + (details ? 4 : 0));
    set_field("id", subOffer.id);
    set_field("count", subOffer.count);
    set_field("price", subOffer.price);
    set_field("coinType", subOffer.coinType);
    set_field("disabled", subOffer.disabled);
    if (subOffer.disabled) {
        set_field("disabledReason", subOffer.disabledReason);
        set_field("reasonIdDisable", subOffer.reasonId);
    }
    set_field("state", subOffer.state);
    if (limited) {
        set_field("validUntil", subOffer.validUntil);
        set_field("basePrice", subOffer.basePrice);
    }
    if (details) {
        set_field("name", subOffer.name);
        set_field("description", subOffer.description);
        set_field("icons", subOffer.icons);
        set_field("parent", subOffer.parent);
    }
    return 1;
}

int push_store_offer(const StoreOffer& offer, uint16_t clientVersion)
{
    lua_State* L = g_lua.getLuaState();
    const bool details = clientVersion < SubOfferDetailsVersion;
    // An outfit has its id and four colours, which makes 5; the form by sex has "sex", two outfit
    // ids and the four colours, which makes 7.
    int typeFields = 0;
    switch (offer.type) {
    case OfferIcon:
    case OfferMount:
    case OfferItem:
        typeFields = 1;
        break;
    case OfferOutfit:
        typeFields = 5;
        break;
    case OfferOutfitBySex:
        typeFields = 7;
        break;
    default:
        break;
    }
    // Below the version the details replace "configurable"; "stateNewUntil" is counted with the trailing keys.
    const int detailFields = details ? 6 + (offer.disabled ? 1 : 0) : 1;
    // The terms are name and sub-offers, details, type, type-specific keys and the five trailing
    // keys. A disabled outfit below the version gives 2 + 7 + 1 + 5 + 5 = 20; an icon from the
    // version on gives 2 + 1 + 1 + 1 + 5 = 10.
    new_record(2 + detailFields + 1 + typeFields + 5);

    set_field("name", offer.name);
    // The version is captured so that sub-offers take the form of the version given here, not the
    // one g_game reports. The list ends up on top of the stack, so it is stored with lua_setfield
    // directly.
    push_list(offer.subOffers,
              [clientVersion](const StoreSubOffer& subOffer) { push_store_sub_offer(subOffer, clientVersion); });
    lua_setfield(L, -2, "subOffers");
    if (!details) {
        set_field("configurable", offer.configurable);
    } else {
        set_field("description", offer.description);
        set_field("id", offer.id);
        set_field("price", offer.price);
        set_field("state", offer.state);
        set_field("stateNewUntil", offer.stateNewUntil);
        set_field("basePrice", offer.basePrice);
        set_field("disabled", offer.disabled);
        if (offer.disabled)
            set_field("reasonIdDisable", offer.disabledReason);
    }
    set_field("type", offer.type);
    switch (offer.type) {
    case OfferIcon:
        set_field("icon", offer.icon);
        break;
    case OfferMount:
        set_field("mountId", offer.mountId);
        break;
    case OfferOutfit:
        set_field("outfitId", offer.outfitId);
        break;
    case OfferItem:
        set_field("itemId", offer.itemId);
        break;
    case OfferOutfitBySex:
        set_field("sex", offer.sex);
        set_field("maleOutfitId", offer.maleOutfitId);
        set_field("femaleOutfitId", offer.femaleOutfitId);
        break;
    default:
        break;
    }
    // Both outfit types share the colour keys, which the count above already includes in its 5 and
    // 7.
    if (offer.type == OfferOutfit || offer.type == OfferOutfitBySex) {
        set_field("outfitHead", offer.outfitHead);
        set_field("outfitBody", offer.outfitBody);
        set_field("outfitLegs", offer.outfitLegs);
        set_field("outfitFeet", offer.outfitFeet);
    }
    set_field("tryOnType", offer.tryOnType);
    set_field("collection", offer.collection);
    set_field("popularityScore", offer.popularityScore);
    set_field("stateNewUntil", offer.stateNewUntil);
    set_field("productsCapacity", offer.productsCapacity);
    return 1;
}

int push_store_offer_page(const StoreOfferPage& page, uint16_t clientVersion)
{
    lua_State* L = g_lua.getLuaState();
    // The comparison is exact and case-sensitive: a page named "home" would be handled as an
    // ordinary one.
    const bool home = page.categoryName == HomePage;
    const bool search = page.categoryName == SearchPage;
    // Five keys are common, with "offers" among them although it is set in two ways. The home page
    // has 7 and the search page 6.
    new_record(5 + (home ? 2 : 0) + (search ? 1 : 0));
    set_field("categoryName", page.categoryName);
    set_field("redirectId", page.redirectId);
    set_field("menuFilter", page.menuFilter);
    set_field("disableReasons", page.disableReasons);
    if (home) {
        // The home page fills the same "offers" key from homeOffers, a separate field. A script
        // has to look at "categoryName" before it reads keys that only one form of offer has.
        set_field("offers", page.homeOffers);
    } else {
        push_list(page.offers, [clientVersion](const StoreOffer& offer) { push_store_offer(offer, clientVersion); });
        lua_setfield(L, -2, "offers");
    }
    if (home) {
        push_list(page.banners, push_banner);
        lua_setfield(L, -2, "banners");
        set_field("bannerDelay", page.bannerDelay);
    }
    // On other pages the key is absent, so a script reads nil, which counts as false in a
    // condition.
    if (search)
        set_field("tooManyResults", page.tooManyResults);
    return 1;
}

} // namespace luabinder
