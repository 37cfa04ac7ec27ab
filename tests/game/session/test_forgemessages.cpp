// Forge messages: the data tables with and without the dust feature (the skipped
// scalar block by version and convergence), widths from 1316, whole 64-bit prices;
// open forge; history; close; results with their bonuses; and the older meanings
// of the opcodes below 1281.
#include "game/session/parserharness.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// With this feature the scalar values and price lists of the data message are read into the table;
// without it the scalar block is skipped and the table holds zeros.
constexpr size_t FeatureForgeDust = 93;
// Adds two convergence dust bytes to the scalar block and sets hasConvergence in the table.
constexpr size_t FeatureForgeConvergence = 119;

// The tests compare the text of recorded script calls, tables included. Keys appear in sorted
// order there, so a field added to a table has to be put at its sorted place in the expected
// strings.
class ForgeMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first because the overrides below run in its script state and call
        // its recordEvent.
        ParserTest::SetUp();
        // Two of the forge's fields have no "on" prefix; record them too.
        ASSERT_EQ(run("g_game.forgeData = function(...) recordEvent('g_game.', 'forgeData', ...) end "
                      "g_game.forgeResultData = function(...) recordEvent('g_game.', 'forgeResultData', ...) end"),
                  0);
    }
};

// Pieces are joined as they stand: lists must end with a comma and classPrices must not.
std::string dataTable(const std::string& classPrices, const std::string& lists, const std::string& scalars,
                      bool convergence)
{
    // The flag sorts between the chance fields and the dust limits.
    std::string fields = scalars;
    // The scalars must contain maxDustCap with a comma before it. Otherwise find gives npos and
    // the insert below throws.
    const size_t at = fields.find(",maxDustCap=");
    fields.insert(at, std::string(",hasConvergence=") + (convergence ? "true" : "false"));
    return "g_game.forgeData({classPrices=" + classPrices + "," + lists + fields + "})";
}

TEST_F(ForgeMessages, DataWithoutTheDustFeatureSkipsItsScalarBlock)
{
    // One class with id 4 and a single price for tier 2, followed by the block to skip. The price
    // needs more than 32 bits, so a truncated read would show.
    const auto message = [](int skipped) {
        M m;
        m.u8(0x86).u8(1).u8(4).u8(1).u8(2).u64(0x1234567890ULL);
        // The filler is non-zero, so a skipped byte that leaked into a field would spoil the zeros
        // expected in the table.
        for (int i = 0; i < skipped; ++i)
            m.u8(0xEE);
        return Bytes(m);
    };
    const std::string prices = "{1={classId=4,tiers={1={price=78187493520,tier=2}}}}";
    const std::string lists = "convergenceFusionPrices={},convergenceTransferPrices={},";
    const std::string zeros = "dustPercent=0,dustPercentUpgrade=0,dustToSliver=0,fusionChanceBase=0,"
                              "fusionChanceImproved=0,fusionGrades={},fusionReduceTierLoss=0,maxDustCap=0,"
                              "maxDustLevel=0,normalDustFusion=0,normalDustTransfer=0,sliverToCore=0";
    const std::string withConvergence = "convergenceDustFusion=0,convergenceDustTransfer=0," + lists;
    // The block is 11 bytes at its smallest. Version 1316 adds 2, because the two dust limits grow
    // from one byte to two, and convergence adds 2 more: 11 + 2 + 2 = 15. A wrong length would
    // leave filler behind or read past it.
    expectCases({
        {1316, {FeatureForgeConvergence}, message(15), {dataTable(prices, withConvergence, zeros, true)}},
        {1315, {FeatureForgeConvergence}, message(13), {dataTable(prices, withConvergence, zeros, true)}},
        {1316, {}, message(13), {dataTable(prices, lists, zeros, false)}},
        {1315, {}, message(11), {dataTable(prices, lists, zeros, false)}},
    });
}

TEST_F(ForgeMessages, DataWithTheDustFeatureByWidthAndConvergence)
{
    M narrow;
    // The wire order differs from the table's: 10, 20, 30, 40 are dustPercent, dustToSliver,
    // sliverToCore and dustPercentUpgrade, then come the level limit 200 and the cap 250, each in
    // one byte.
    narrow.u8(0x86).u8(0).u8(1).u8(1).u8(2).u8(10).u8(20).u8(30).u8(40).u8(200).u8(250);
    narrow.u8(1).u8(2).u8(3).u8(4).u8(5);
    M wide;
    // Zeros here are empty lists. The single convergence price is tier 3 at 2^40, and the limits
    // 1000 and 2000 no longer fit one byte.
    wide.u8(0x86).u8(0).u8(0).u8(1).u8(3).u64(1ULL << 40).u8(0).u8(10).u8(20).u8(30).u8(40).u16(1000).u16(2000);
    // With convergence each normal dust value is followed by its convergence one: 1 and 6 for
    // fusion, 2 and 7 for transfer. The chances 3 and 4 and the tier loss 5 come after them.
    wide.u8(1).u8(6).u8(2).u8(7).u8(3).u8(4).u8(5);
    expectCases({
        {1315, {FeatureForgeDust}, narrow,
         {dataTable("{}", "convergenceFusionPrices={},convergenceTransferPrices={},",
                    "dustPercent=10,dustPercentUpgrade=40,dustToSliver=20,fusionChanceBase=3,"
                    "fusionChanceImproved=4,fusionGrades={1={exaltedCores=2,tier=1}},fusionReduceTierLoss=5,"
                    "maxDustCap=250,maxDustLevel=200,normalDustFusion=1,normalDustTransfer=2,sliverToCore=30",
                    false)}},
        {1316, {FeatureForgeDust, FeatureForgeConvergence}, wide,
         {dataTable("{}",
                    "convergenceDustFusion=6,convergenceDustTransfer=7,"
                    "convergenceFusionPrices={1={price=1099511627776,tier=3}},convergenceTransferPrices={},",
                    "dustPercent=10,dustPercentUpgrade=40,dustToSliver=20,fusionChanceBase=3,"
                    "fusionChanceImproved=4,fusionGrades={},fusionReduceTierLoss=5,"
                    "maxDustCap=2000,maxDustLevel=1000,normalDustFusion=1,normalDustTransfer=2,sliverToCore=30",
                    true)}},
    });
}

TEST_F(ForgeMessages, OpenForgeHistoryAndClose)
{
    M open;
    // The byte 9 before item 108 has no counterpart in the expected table.
    open.u8(0x87).u16(1).u8(9).u16(108).u8(2).u16(1);
    // Convergence fusion nests one level deeper: a u16 count of groups, then a byte count of items
    // within each group.
    open.u16(1).u8(1).u16(109).u8(1).u16(2);
    // Two transfers follow. Donors carry a tier byte, but receivers have just an id and a count,
    // so item 110 is reported with tier 0.
    open.u8(2).u16(1).u16(108).u8(3).u16(1).u16(1).u16(110).u16(4);
    // The second transfer has no donors and no receivers, yet it still appears in the table with
    // two empty lists.
    open.u16(0).u16(0);
    open.u8(0).u16(77);
    // In the history case the time is a signed 32-bit value for the script, so 0xFFFFFFFF arrives
    // as -1.
    expectCases({
        {1281, {}, open,
         {"g_game.onOpenForge({convergenceFusion={1={1={count=2,id=109,tier=1}}},convergenceTransfers={},dustLevel=77,"
          "fusionItems={1={count=1,id=108,tier=2}},transfers={1={donors={1={count=1,id=108,tier=3}},"
          "receivers={1={count=4,id=110,tier=0}}},2={donors={},receivers={}}}})"}},
        {1100, {}, M().u8(0x88).u16(1).u16(3).u8(1).u32(0xFFFFFFFF).u8(2).str("fused").u8(1),
         {"g_game.onBrowseForgeHistory(1, 3, 1, {1={actionType=2,bonus=1,createdAt=-1,description=\"fused\"}})"}},
        {1100, {}, M().u8(0x89), {"g_game.onCloseForgeCloseWindows()"}},
    });
}

TEST_F(ForgeMessages, ResultsAndTheirBonuses)
{
    const auto result = [](uint8_t action, uint8_t convergence, uint8_t bonus) -> M {
        M m;
        // Ten bytes follow the opcode: action, convergence, success, left id and tier, right id
        // and tier, and the bonus. Cases whose bonus carries data append it to the returned
        // builder.
        m.u8(0x8A).u8(action).u8(convergence).u8(1).u16(108).u8(1).u16(109).u8(2).u8(bonus);
        return m;
    };
    const auto table = [](int action, bool convergence, int bonus, int core, int left, int leftTier) {
        return "g_game.forgeResultData({actionType=" + std::to_string(action) + ",bonus=" + std::to_string(bonus) +
               ",convergence=" + (convergence ? "true" : "false") + ",coreCount=" + std::to_string(core) +
               ",leftItemId=" + std::to_string(left) + ",leftTier=" + std::to_string(leftTier) +
               ",rightItemId=109,rightTier=2,success=true})";
    };
    // Bonus 2 is followed by a core count byte. Bonus 5 is followed by an item id and a tier that
    // replace the left ones, 108 and 1 becoming 111 and 9. Bonuses 3 and 9 carry nothing more. The
    // case with a convergence byte of 2 expects false.
    expectCases({
        // Action 1 ends after ten bytes; its last byte is no bonus.
        {1281, {}, result(1, 1, 7), {table(1, true, 0, 0, 108, 1)}},
        {1281, {}, result(0, 2, 2).u8(3), {table(0, false, 2, 3, 108, 1)}},
        {1281, {}, result(0, 0, 5).u16(111).u8(9), {table(0, false, 5, 0, 111, 9)}},
        {1281, {}, result(0, 0, 3), {table(0, false, 3, 0, 108, 1)}},
        {1281, {}, result(0, 0, 9), {table(0, false, 9, 0, 108, 1)}},
    });
}

TEST_F(ForgeMessages, BelowTheForgeVersionTheOpcodesKeepTheirOlderMeanings)
{
    // 0x86 and 0x87 are the creature mark and trappers; 0x8A reads nothing and the
    // next byte is the next opcode.
    expectCases({
        {1280, {}, M().u8(0x86).u32(0x40000999).u8(1), {}},
        {1280, {}, M().u8(0x87).u8(0), {}},
    });
    configure(1280);
    // Since 0x8A takes no bytes here, 0x89 is not swallowed as its body but runs as an opcode and
    // closes the windows.
    const ParseResult result = parse(M().u8(0x8A).u8(0x89));
    EXPECT_TRUE(exactlyConsumed(result, 0x89)) << join(result.warnings);
    EXPECT_EQ(join(result.events), "g_game.onCloseForgeCloseWindows()");
}

} // namespace
