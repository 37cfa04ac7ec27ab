// Store messages: balances, the category tree, the offer pages in their layouts
// with their exact script keys, history and purchase results.
#include "game/session/game.h"
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Rows add the new balance, the previous one and the resource type to this prefix.
const std::string Balance = "g_game.onResourcesBalanceChange(";

// Store pages reach the scripts as nested tables too large for one line of event text. capture()
// keeps the table in the global got, and expectLua() then checks single keys of it.
class StoreMessages : public ParserTest
{
protected:
    // Keeps the last argument of the event in the global `got`.
    void capture(const std::string& event) { run("g_game." + event + " = function(v) got = v end"); }
    // A false condition makes the Lua assert raise an error, and run() then returns something
    // other than 0. The condition is added to the failure text because the C++ line is the same
    // for each check.
    void expectLua(const std::string& condition)
    {
        EXPECT_EQ(run("assert(" + condition + ")"), 0) << condition;
    }
};

TEST_F(StoreMessages, BalancesByFlagTypeAndVersion)
{
    // Balances carry over from row to row, so the order matters. The second 0xDF message changes
    // type 90 from 10 to 20 and reports both; type 91 is 11 again and raises nothing. For 0xEE the
    // type sets the width: 86 and 30 read a u32, 85 and 29 a u64. In the histories the amount is
    // signed, and at 1096 key 4 is 1 without a byte on the wire.
    expectCases({
        {1280, {}, M().u8(0xDF).u8(0), {}},
        {1280, {}, M().u8(0xDF).u8(1).u32(10).u32(11), {Balance + "10, 0, 90)", Balance + "11, 0, 91)"}},
        {1281, {92}, M().u8(0xDF).u8(1).u32(20).u32(11).u32(12).u32(13),
         {Balance + "20, 10, 90)", Balance + "12, 0, 92)", Balance + "13, 0, 93)"}},
        {1281, {}, M().u8(0xEE).u8(86).u32(5), {Balance + "5, 0, 86)"}},
        {1281, {}, M().u8(0xEE).u8(30).u32(6), {Balance + "6, 0, 30)"}},
        {1281, {}, M().u8(0xEE).u8(85).u64(1ull << 52), {Balance + "4503599627370496, 0, 85)"}},
        {1281, {}, M().u8(0xEE).u8(29).u64(7), {Balance + "7, 0, 29)"}},
        {1290, {}, M().u8(0xF2).u8(1), {}},
        {1291, {}, M().u8(0xF2).u8(0), {}},
        {1291, {92}, M().u8(0xF2).u8(1).u16(0).u32(100).u32(40).u32(0).u32(0), {"g_game.onParseStoreGetCoin(100, 40)"}},
        {1281, {}, M().u8(0xE0).u8(2).str("no"), {"g_game.onParseStoreError(\"no\", 2)"}},
        {1281, {}, M().u8(0xEA).u32(9).str("desc"), {"g_game.onParseStoreOfferDescriptions(9, \"desc\")"}},
        {1290, {}, M().u8(0xFE).u8(0).str("done").u32(50).u32(20),
         {"g_game.onParseStoreGetCoin(50, 20)", "g_game.onParseStoreGetPurchaseStatus(\"done\")"}},
        {1291, {}, M().u8(0xFE).u8(0).str("done"), {"g_game.onParseStoreGetPurchaseStatus(\"done\")"}},
        {1096, {}, M().u8(0xFD).u16(0).u8(0).u8(1).u32(1000).u8(1).u32(static_cast<uint32_t>(-250)).str("spent"),
         {"g_game.onParseStoreGetHistory(0, 0, {1={1=1000,2=1,3=-250,4=1,5=\"spent\"}})"}},
        {1291, {}, M().u8(0xFD).u32(2).u32(3).u8(1).u32(0).u32(1000).u8(0).u32(250).u8(2).str("got").u8(0),
         {"g_game.onParseStoreGetHistory(2, 3, {1={1=1000,2=0,3=250,4=2,5=\"got\"}})"}},
    });
}

TEST_F(StoreMessages, CategoryTreeListsTopLevelCategoriesWithTheirChildren)
{
    configure(1332, {74});
    capture("onParseStoreGetCategories");
    // Writes one category: name, state 0, a list of one icon and the parent's name. An empty
    // parent makes it a top-level category.
    const auto category = [](M& m, const std::string& name, const std::string& parent) {
        m.str(name).u8(0).u8(1).str(name + ".png").str(parent);
    };
    M m;
    m.u8(0xFB).u16(5);
    category(m, "Mounts", "");
    category(m, "Horses", "Mounts");
    category(m, "Ponies", "Horses"); // a child's child: not listed
    category(m, "Mounts", "");       // the same name twice: both listed
    category(m, "Orphan", "Nowhere");
    // 1332 reads one more u16 after the categories; the 1100 message below has none.
    m.u16(0);
    const auto result = parse(m);
    EXPECT_TRUE(exactlyConsumed(result, 0xFB)) << result.sentinelWarning;
    // The result is a flat list in which each top-level category is followed by its children.
    // Parents are matched by name, so both Mounts claim Horses: Mounts, Horses, Mounts, Horses
    // makes 4. Ponies and Orphan hang on no top-level category and are left out.
    expectLua("#got == 4");
    expectLua("got[1].name == 'Mounts' and #got[1].subCategories == 1 and got[1].subCategories[1].name == 'Horses'");
    expectLua("got[2].name == 'Horses' and got[2].parent == 'Mounts' and #got[2].subCategories == 0");
    expectLua("got[3].name == 'Mounts' and got[4].name == 'Horses'");
    expectLua("got[1].parent == nil and got[1].icons[1] == 'Mounts.png'");

    // Up to 1100 a coin balance leads; below 1291 each category has a description.
    configure(1100);
    // The leading 1 announces two balances, 3 and 4, which raise their events. Feature 74 is off
    // here, so just one byte stands between description and parent, and the state is reported as
    // 0.
    const auto old = parse(M().u8(0xFB).u8(1).u32(3).u32(4).u16(1).str("A").str("about").u8(0).str(""));
    EXPECT_TRUE(exactlyConsumed(old, 0xFB)) << old.sentinelWarning;
    EXPECT_EQ(join(old.events), Balance + "3, 0, 90)\n" + Balance + "4, 0, 91)");
    expectLua("#got == 1 and got[1].name == 'A' and got[1].state == 0");
}

TEST_F(StoreMessages, OffersInTheNewLayoutWithTheKeysOfTheVersion)
{
    capture("onParseStoreCreateProducts");
    // One offer with a disabled sub-offer carrying three reasons, then an outfit look.
    const auto page = [](const std::string& name, uint16_t version) {
        M m;
        // The u16 2 near the end is a number of bytes to skip, and the two 9s are those bytes. The
        // list of reason texts for the whole page follows from 1310 on.
        m.u8(0xFC).str(name).u32(0).u8(0).u8(1).str("all").u16(2).u8(9).u8(9);
        if (version >= 1310)
            m.u16(1).str("why");
        m.u16(1);
        m.str("Fancy").u8(1).u32(77).u16(1).u32(250).u8(1).u8(1).u8(3);
        // Reasons are numbers from 1300 on and texts before that. Of 10, 11 and 12 the scripts get
        // the last, which is why reasonIdDisable is 12 below.
        for (int i = 0; i < 3; ++i)
            version >= 1300 ? m.u16(10 + i) : m.str("r");
        // State 2 brings two more fields, the time 999 passed on as validUntil and the base price
        // 300.
        m.u8(2).u32(999).u32(300);
        m.u8(2).u16(128).u8(1).u8(2).u8(3).u8(4).u8(0);
        version >= 1311 ? m.u16(6) : m.str("c");
        m.u16(80).u32(12).u8(1).u16(1).str("p").u8(0).u16(0);
        // The search page ends with one byte more than the others; it becomes tooManyResults,
        // which stays nil on other pages.
        if (name == "Search")
            m.u8(1);
        return m;
    };
    configure(1300);
    auto result = parse(page("Outfits", 1300));
    EXPECT_TRUE(exactlyConsumed(result, 0xFC)) << result.sentinelWarning;
    expectLua("got.categoryName == 'Outfits' and got.menuFilter[1] == 'all' and #got.disableReasons == 0");
    expectLua("got.tooManyResults == nil and got.banners == nil");
    expectLua("got.offers[1].subOffers[1].reasonIdDisable == 12 and got.offers[1].subOffers[1].disabledReason == 0");
    expectLua("got.offers[1].subOffers[1].validUntil == 999 and got.offers[1].subOffers[1].name == ''");
    // Below 1310 the older keys, empty or 0 in this layout.
    expectLua("got.offers[1].description == '' and got.offers[1].id == 0 and got.offers[1].price == 0");
    expectLua("got.offers[1].configurable == nil and got.offers[1].outfitId == 128 and got.offers[1].outfitFeet == 4");
    configure(1311);
    result = parse(page("Search", 1311));
    EXPECT_TRUE(exactlyConsumed(result, 0xFC)) << result.sentinelWarning;
    expectLua("got.tooManyResults == true and got.disableReasons[1] == 'why'");
    // From 1310 the older keys are gone: id, 0 at 1300, is nil here. The keys configurable and
    // collection appear instead.
    expectLua("got.offers[1].configurable == true and got.offers[1].id == nil and got.offers[1].collection == 6");
    expectLua("got.offers[1].subOffers[1].name == nil and got.offers[1].subOffers[1].reasonIdDisable == 12");
    // A skip count past the message's end fails like a read past it.
    run("got = nil");
    // got is emptied first, so a table left from the page before can't hide a wrong event. The
    // skip asks for 65535 bytes where two remain and must end in the eof error, with no event.
    result = parse(M().u8(0xFC).str("Outfits").u32(0).u8(0).u8(0).u16(0xFFFF).u8(1).u8(2), false);
    EXPECT_NE(join(result.warnings).find("eof"), std::string::npos) << join(result.warnings);
    expectLua("got == nil");
    // A cut message raises nothing.
    run("got = nil");
    M cut = page("Outfits", 1311);
    Bytes bytes = cut.bytes();
    // The cut leaves the offer's name, price and look in place. The parser has thus gathered most
    // of the page when the read fails and must still hand on nothing.
    bytes.resize(bytes.size() - 5);
    parse(bytes, false);
    expectLua("got == nil");
}

TEST_F(StoreMessages, HomePageAndTheOldLayout)
{
    capture("onParseStoreCreateHome");
    configure(1299);
    M home;
    home.u8(0xFC).str("Home").u32(5).u8(0).u8(0).u16(0).u16(2);
    // This offer is disabled, so a byte and the reason text come before the 6 and the look. Look
    // type 1 carries a mount id, 40.
    home.str("Mount").u8(1).u32(3).u16(4).u32(500).u8(1).u8(1).u8(0).str("reason").u8(6).u8(1).u16(40);
    home.u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
    // With the disabled flag 0 the reason is absent and one byte leads straight to look type 2:
    // sex 1 and four colours, of which the last, 4, is the feet.
    home.str("Suit").u8(0).u32(4).u16(0).u32(600).u8(0).u8(0).u8(0).u8(2).u16(1).u8(1).u8(2).u8(3).u8(4);
    home.u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
    // One banner follows the offers, and the final byte, 15, is the delay shared by the banner
    // list.
    home.u8(1).str("banner.png").u8(1).u32(3).u8(0).u8(0).u8(15);
    auto result = parse(home);
    EXPECT_TRUE(exactlyConsumed(result, 0xFC)) << result.sentinelWarning;
    expectLua("got.redirectId == 5 and got.bannerDelay == 15 and got.banners[1].image == 'banner.png'");
    expectLua("#got.offers == 2 and got.offers[1].mountClientId == 40 and got.offers[1].unknownByte2 == 6");
    expectLua("got.offers[2].sexId == 1 and got.offers[2].outfit.lookFeet == 4 and got.offers[2].icon == nil");

    // The old layout (below 1291); a "Home" page there hands on no home offers.
    capture("onParseStoreCreateProducts");
    configure(1100, {74});
    M old;
    old.u8(0xFC).str("Home").u16(1);
    // At 1100 state 2 brings two u32 values, 100 and 30, before the disabled flag and its text.
    // The 1096 message further down is the same offer without them.
    old.u32(9).str("Potion").str("heals").u32(20).u8(2).u32(100).u32(30).u8(1).str("sold out").u8(2).str("a").str("b");
    old.u16(1).str("Small").str("tiny").u8(0).str("Potion");
    result = parse(old);
    EXPECT_TRUE(exactlyConsumed(result, 0xFC)) << result.sentinelWarning;
    // The page is still read to its end, as the check above shows, although the offer is not
    // passed on.
    expectLua("#got.offers == 0 and #got.banners == 0");
    configure(1096, {74});
    // 1096 reads no state-new-until and base price.
    M older;
    older.u8(0xFC).str("Pots").u16(1);
    older.u32(9).str("Potion").str("heals").u32(20).u8(2).u8(1).str("sold out").u8(2).str("a").str("b");
    older.u16(1).str("Small").str("tiny").u8(0).str("Potion");
    result = parse(older);
    EXPECT_TRUE(exactlyConsumed(result, 0xFC)) << result.sentinelWarning;
    // Two icons, a and b, were sent; the old layout keeps the last as icon. The disable reason is
    // a text here, under the same key that holds a number from 1300 on.
    expectLua("got.offers[1].id == 9 and got.offers[1].reasonIdDisable == 'sold out' and got.offers[1].icon == 'b'");
    expectLua("got.offers[1].subOffers[1].name == 'Small' and got.offers[1].subOffers[1].parent == 'Potion'");
}

} // namespace
