/*
 * Checks which keys and values the store records carry once they are script tables. A test fills a
 * record, pushes it, stores the table as a script global and has script helpers list its keys or
 * dump its contents. The keys depend on the client version, with 1309 and 1310 on either side of a
 * change, and on a record's type, disabled state, page name or parent. Tests that need a certain
 * version call the push function directly, because setting a global from a record takes no
 * version.
 */
#include "game/session/game.h"
#include "recordtest.h"
#include "script/luavaluecasts_store.h"

namespace {

using StoreRecordTest = RecordTest;

// The numbers all differ, so a value that lands under the wrong key changes the dump. The disabled
// flag and the state are left for the caller to set.
StoreSubOffer sampleSubOffer()
{
    StoreSubOffer sub;
    sub.id = 1;
    sub.count = 2;
    sub.price = 3;
    sub.coinType = 4;
    sub.disabledReason = 6;
    sub.reasonId = 7;
    sub.validUntil = 8;
    sub.basePrice = 9;
    sub.name = "pack";
    sub.description = "desc";
    sub.icons = {"a.png"};
    sub.parent = "top";
    return sub;
}

// Version 1310 drops the texts and icons that 1309 still sends. The disabled case adds basePrice,
// disabledReason, reasonIdDisable and validUntil; the other two cases hold those values as well,
// yet must not show them. The key reasonIdDisable takes its 7 from reasonId, not from
// disabledReason, which is 6.
TEST_F(StoreRecordTest, SubOfferKeysFollowDisabledStateAndVersion)
{
    struct Case
    {
        uint16_t version;
        bool disabled;
        uint8_t state;
        const char* expected;
    };
    const Case cases[] = {
        {1310, false, 0, "{coinType=4,count=2,disabled=false,id=1,price=3,state=0}"},
        {1310, true, 2,
         "{basePrice=9,coinType=4,count=2,disabled=true,disabledReason=6,id=1,price=3,reasonIdDisable=7,state=2,"
         "validUntil=8}"},
        {1309, false, 1,
         "{coinType=4,count=2,description=\"desc\",disabled=false,icons={[1]=\"a.png\"},id=1,name=\"pack\","
         "parent=\"top\",price=3,state=1}"},
    };
    for (const Case& c : cases) {
        StoreSubOffer sub = sampleSubOffer();
        sub.disabled = c.disabled;
        sub.state = c.state;
        luabinder::push_store_sub_offer(sub, c.version);
        // The push leaves the table on the script stack; setGlobal takes it off and gives it the
        // name the script code below reads.
        g_lua.setGlobal("record");
        EXPECT_EQ(eval<std::string>("dump(record)"), c.expected) << c.version;
    }
}

// Only the key names are compared here. The offers are nearly empty, so a key such as icon or
// mountId must appear because of the type, even when its value is a default.
TEST_F(StoreRecordTest, OfferKeysFollowTypeAndVersion)
{
    const std::string common =
        "collection,name,popularityScore,productsCapacity,stateNewUntil,subOffers,tryOnType,type";
    const std::string older = "basePrice,description,disabled,id,price,state";
    const std::string colours = "outfitBody,outfitFeet,outfitHead,outfitLegs";
    struct Case
    {
        uint8_t type;
        uint16_t version;
        bool disabled;
        std::string extra;
    };
    // Types 5 and 9 add no key of their own. Below 1310 the older keys replace configurable, and a
    // disabled offer also has reasonIdDisable.
    const Case cases[] = {
        {0, 1310, false, "configurable,icon"},
        {1, 1310, false, "configurable,mountId"},
        {2, 1310, false, "configurable,outfitId," + colours},
        {3, 1310, false, "configurable,itemId"},
        {4, 1310, false, "configurable,femaleOutfitId,maleOutfitId,sex," + colours},
        {5, 1310, false, "configurable"},
        {9, 1310, false, "configurable"},
        {3, 1309, false, older + ",itemId"},
        {5, 1309, true, older + ",reasonIdDisable"},
    };
    for (const Case& c : cases) {
        StoreOffer offer;
        offer.type = c.type;
        offer.disabled = c.disabled;
        luabinder::push_store_offer(offer, c.version);
        g_lua.setGlobal("record");
        std::string expected = common + "," + c.extra;
        // Splits the list at its commas, sorts it and joins it again, because keys() is compared
        // as one sorted string. The cases can therefore name their extra keys in any order.
        run("expected = {} for k in string.gmatch('" + expected +
            "', '[^,]+') do expected[#expected + 1] = k end "
            "table.sort(expected) expected = table.concat(expected, ',')");
        EXPECT_EQ(eval<std::string>("keys(record)"), eval<std::string>("expected"))
            << "type " << int(c.type) << " version " << c.version;
    }
}

// Type 4 shows both outfit ids and all four colours: body and legs were never set and still appear
// as 0. In an offer, reasonIdDisable holds the text of disabledReason, unlike in a sub-offer,
// where it is a number. The nested sub-offer has its name, icons and parent because the version
// passed, 1100, reaches it too.
TEST_F(StoreRecordTest, OfferValuesAndNestedSubOffers)
{
    StoreOffer offer;
    offer.name = "Outfit";
    offer.subOffers = {sampleSubOffer()};
    offer.description = "nice";
    offer.id = 3000000000u; // above 2^31: arrives whole
    offer.state = 1;
    offer.stateNewUntil = 77;
    offer.disabled = true;
    offer.disabledReason = "sold out";
    offer.type = 4;
    offer.sex = 1;
    offer.maleOutfitId = 128;
    offer.femaleOutfitId = 136;
    offer.outfitHead = 10;
    offer.outfitFeet = 13;
    luabinder::push_store_offer(offer, 1100);
    g_lua.setGlobal("record");
    EXPECT_EQ(eval<std::string>("dump(record)"),
              "{basePrice=0,collection=0,description=\"nice\",disabled=true,femaleOutfitId=136,id=3000000000,"
              "maleOutfitId=128,name=\"Outfit\",outfitBody=0,outfitFeet=13,outfitHead=10,outfitLegs=0,"
              "popularityScore=0,price=0,productsCapacity=0,reasonIdDisable=\"sold out\",sex=1,state=1,"
              "stateNewUntil=77,subOffers={[1]={coinType=4,count=2,description=\"desc\",disabled=false,"
              "icons={[1]=\"a.png\"},id=1,name=\"pack\",parent=\"top\",price=3,state=0}},tryOnType=0,type=4}");

    // The plain overload takes the version from the game (none set: an old client).
    EXPECT_EQ(g_game.getClientVersion(), 0);
    set("plain", offer);
    // Versions 0 and 1100 are both below 1310, so the two records must match in full.
    EXPECT_EQ(eval<std::string>("dump(plain)"), eval<std::string>("dump(record)"));
}

TEST_F(StoreRecordTest, HomeOfferTypeKeys)
{
    const std::string common = "coinType,collection,disabledReasonIndex,id,name,popularityScore,price,"
                               "productsCapacity,stateNewUntil,tryOnType,type,unknownByte,unknownByte2,unknownU16,"
                               "userConfiguration";
    struct Case
    {
        uint8_t type;
        const char* extra;
    };
    const Case cases[] = {{0, "icon"}, {1, "mountClientId"}, {2, "outfit,sexId"}, {3, "itemType"}, {4, ""}};
    for (const Case& c : cases) {
        StoreHomeOffer offer;
        offer.type = c.type;
        set("record", offer);
        // For type 4 the extra part is empty and the joined list ends in a comma. The pattern
        // matches runs of one or more characters other than commas, so no empty key is added.
        run("local all = {} for k in string.gmatch('" + common + "," + c.extra +
            "', '[^,]+') do all[#all + 1] = k end table.sort(all) expected = table.concat(all, ',')");
        EXPECT_EQ(eval<std::string>("keys(record)"), eval<std::string>("expected")) << int(c.type);
    }
    StoreHomeOffer outfit;
    outfit.type = 2;
    outfit.sexId = 1;
    outfit.lookHead = 1;
    outfit.lookBody = 2;
    outfit.lookLegs = 3;
    outfit.lookFeet = 4;
    set("record", outfit);
    // The four colours sit in a table of their own, while sexId stays outside it.
    EXPECT_EQ(eval<std::string>("dump(record.outfit)"), "{lookBody=2,lookFeet=4,lookHead=1,lookLegs=3}");
}

// The same page, with every field filled, is pushed under different names, so a key that is
// missing is missing because of the name. Home takes its offers from homeOffers and adds the
// banners; Search adds tooManyResults. The match is exact: "home" in lower case and "Search " with
// a trailing space count as ordinary pages.
TEST_F(StoreRecordTest, PagesNamedHomeAndSearchCarryMore)
{
    StoreOfferPage page;
    page.redirectId = 5;
    page.menuFilter = {"all"};
    StoreHomeOffer home;
    home.name = "home offer";
    home.type = 9;
    page.homeOffers = {home};
    StoreOffer offer;
    offer.name = "plain offer";
    offer.type = 9;
    page.offers = {offer};
    page.banners = {StoreBanner{"b.png", 1, 4000000000u, 2, 3}};
    page.bannerDelay = 6;
    page.tooManyResults = true;

    struct Case
    {
        const char* name;
        const char* keys;
        const char* firstOffer;
    };
    const Case cases[] = {
        {"Home", "bannerDelay,banners,categoryName,disableReasons,menuFilter,offers,redirectId", "home offer"},
        {"home", "categoryName,disableReasons,menuFilter,offers,redirectId", "plain offer"},
        {"Search", "categoryName,disableReasons,menuFilter,offers,redirectId,tooManyResults", "plain offer"},
        {"Search ", "categoryName,disableReasons,menuFilter,offers,redirectId", "plain offer"},
    };
    for (const Case& c : cases) {
        page.categoryName = c.name;
        luabinder::push_store_offer_page(page, 1310);
        g_lua.setGlobal("record");
        EXPECT_EQ(eval<std::string>("keys(record)"), c.keys) << c.name;
        EXPECT_EQ(eval<std::string>("record.offers[1].name"), c.firstOffer) << c.name;
    }
    page.categoryName = "Home";
    luabinder::push_store_offer_page(page, 1310);
    g_lua.setGlobal("record");
    EXPECT_EQ(eval<std::string>("dump(record.banners)"),
              "{[1]={bannerType=1,image=\"b.png\",offerId=4000000000,unknownByte1=2,unknownByte2=3}}");
    EXPECT_EQ(eval<std::string>("dump(record.disableReasons)"), "{}") << "an empty list is a table";

    // The version reaches the offers of an ordinary page.
    page.categoryName = "Outfits";
    // Below 1310 an offer has a description and no configurable key. The description was never
    // set, so the check is for an empty string rather than nil.
    luabinder::push_store_offer_page(page, 1309);
    g_lua.setGlobal("record");
    EXPECT_TRUE(eval<bool>("record.offers[1].configurable == nil"));
    EXPECT_TRUE(eval<bool>("record.offers[1].description ~= nil"));
}

// What counts is the parent name, not the depth at which a category is pushed. The child names a
// parent, so its own list comes out empty and "ignored" appears nowhere, both inside the top
// category and when it is pushed directly in a list. The top category has no parent and gets no
// parent key.
TEST_F(StoreRecordTest, OnlyTopLevelCategoriesListTheirChildren)
{
    StoreCategory child;
    child.name = "Mounts";
    child.parent = "Extras";
    child.state = 1;
    child.subCategories = {StoreCategory{"ignored", {}, 0, {}, "Mounts"}};
    StoreCategory top;
    top.name = "Extras";
    top.icons = {"x.png", "y.png"};
    top.subCategories = {child};
    EXPECT_EQ(dumpOf(top), "{icons={[1]=\"x.png\",[2]=\"y.png\"},name=\"Extras\",state=0,subCategories={[1]={"
                           "icons={},name=\"Mounts\",parent=\"Extras\",state=1,subCategories={}}}}");
    EXPECT_EQ(dumpOf(std::vector<StoreCategory>{child}),
              "{[1]={icons={},name=\"Mounts\",parent=\"Extras\",state=1,subCategories={}}}");
}

} // namespace
