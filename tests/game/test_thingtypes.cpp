// Thing types read from thing-type files written in the layout the client reads,
// through a real virtual file system, for each client version family and with the
// format features on and off.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "core/stdext/exception.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/things/thingtypemanager.h"

using gamedata::Bytes;
using gamedata::DatFormat;
using gamedata::DatGroup;
using gamedata::DatRecord;
using gamedata::Writer;

namespace {

// Three of these change the layout of the file and have a counterpart in DatFormat. The signed
// offset changes just how the displacement bytes are interpreted, so useFormat takes it as a
// separate argument.
constexpr size_t FeatureWideIds = 18;
constexpr size_t FeatureAnimations = 59;
constexpr size_t FeatureFrameGroups = 71;
constexpr size_t FeatureSignedOffset = 116;

class ThingTypeFileTest : public GameDataTest
{
protected:
    // Call this before load() with the same DatFormat that goes to writeDat. Otherwise the reader
    // expects other field widths or groups than the file has, and the failure looks like corrupt
    // data.
    void useFormat(const DatFormat& format, bool signedOffset = false)
    {
        g_game.setClientVersion(format.clientVersion);
        g_game.setFeature(FeatureWideIds, format.wideSpriteIds);
        g_game.setFeature(FeatureAnimations, format.animations);
        g_game.setFeature(FeatureFrameGroups, format.frameGroups);
        g_game.setFeature(FeatureSignedOffset, signedOffset);
    }

    bool load(const Bytes& file, const std::string& name = "things.dat")
    {
        writeWorkFile(name, file);
        // The path is given without its extension; the loader adds ".dat", as the messages checked
        // below show.
        return g_things.loadDat("/things");
    }

    // The values are taken as 32-bit integers so that tests can list plain numbers, but each one
    // is stored as a single byte. A two-byte payload has to be listed as low byte, then high byte.
    static Bytes attrs(std::initializer_list<uint32_t> bytes)
    {
        Bytes b;
        for (auto v : bytes)
            b.push_back(static_cast<uint8_t>(v));
        return b;
    }

    static const ThingTypePtr& item(uint16_t id) { return g_things.getThingType(id, ThingCategoryItem); }
};

TEST_F(ThingTypeFileTest, HeaderSizesTheTablesAndFillsUnsetIdsWithTheNullType)
{
    useFormat({});
    // The four numbers are the highest ids of the categories, items first and creatures second.
    // Item ids start at 100, so a highest id of 120 means 21 item records and a table of 121
    // slots. No records are described here, and the ids still get types.
    ASSERT_TRUE(load(gamedata::writeDat(0x4A5B1234, {120, 0, 0, 0}, {}, {})));
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0x4A5B1234u);
    // The content revision is the low 16 bits of the signature: 0x4A5B1234 gives 0x1234.
    EXPECT_EQ(g_things.getContentRevision(), 0x1234);

    const auto& items = g_things.getThingTypes(ThingCategoryItem);
    ASSERT_EQ(items.size(), 121u);
    for (size_t id = 0; id < 100; ++id)
        EXPECT_EQ(items[id], g_things.getNullThingType()) << id;
    for (size_t id = 100; id <= 120; ++id) {
        EXPECT_FALSE(items[id]->isNull()) << id;
        EXPECT_EQ(items[id]->getId(), id);
        EXPECT_EQ(items[id]->getCategory(), ThingCategoryItem);
    }
    // A highest id of 0 means no records, but the table still has one slot, for id 0, and it holds
    // the shared null type.
    for (const auto category : {ThingCategoryCreature, ThingCategoryEffect, ThingCategoryMissile}) {
        ASSERT_EQ(g_things.getThingTypes(category).size(), 1u);
        EXPECT_EQ(g_things.getThingTypes(category)[0], g_things.getNullThingType());
    }
}

// Each client version family: codes as that version writes them, and what they mean.
struct TranslationCase
{
    uint16_t version;
    // These are the raw codes with their payloads. The end mark is left out because the record
    // writer adds it unless told otherwise.
    Bytes attributes;
    std::vector<ThingFlag> flags; // exactly these bits
    // Some cases leave this empty, so it must be tested before it is called; calling an empty
    // std::function throws.
    std::function<void(const ThingType&)> check;
};

TEST_F(ThingTypeFileTest, AttributeCodesAreTranslatedByClientVersion)
{
    // Payloads are little-endian, so 0x34, 0x12 is read as 0x1234. A code that is translated
    // wrongly usually shows up twice: its flag is missing, and its payload bytes are taken for
    // further codes.
    const std::vector<TranslationCase> cases = {
        // 16 sets nothing and reads nothing; 35 is the default action with a u16;
        // 254 is usable; 22 is light (21) with its payload.
        {1000,
         attrs({16, 35, 3, 0, 254, 22, 7, 0, 200, 0}),
         {ThingFlagDefaultAction, ThingFlagUsable, ThingFlagLight},
         [](const ThingType& t) {
             EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_OPEN);
             EXPECT_EQ(t.getLight().intensity, 7);
             EXPECT_EQ(t.getLight().color, 200);
         }},
        // 8 is chargeable without payload; 9 is writable with its length.
        {800,
         attrs({8, 9, 0x34, 0x12}),
         {ThingFlagChargeable, ThingFlagWritable},
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 0x1234); }},
        // 23 is the floor change; codes up to 22 stay.
        {760, attrs({23, 22}), {ThingFlagFloorChange, ThingFlagDontHide}, {}},
        // 5 becomes 6 then 7 (multi use); 6 becomes 7 then 6 (force use); 16 is light.
        {740,
         attrs({5, 16, 3, 0, 1, 0}),
         {ThingFlagMultiUse, ThingFlagLight},
         [](const ThingType& t) { EXPECT_EQ(t.getLight().intensity, 3); }},
        {740, attrs({6}), {ThingFlagForceUse}, {}},
        {740,
         attrs({17, 18, 25, 26, 27, 28, 23, 24, 22, 0x2A, 0}),
         {ThingFlagFloorChange, ThingFlagFullGround, ThingFlagHangable, ThingFlagHookSouth, ThingFlagHookEast,
          ThingFlagAnimateAlways, ThingFlagRotateable, ThingFlagLyingCorpse, ThingFlagMinimapColor},
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 0x2A); }},
        // 860 and on to 999: as written, attribute 38 has no bit.
        {860,
         attrs({38, 37, 251, 2, 0}),
         {ThingFlagTopEffect, ThingFlagDefaultAction},
         [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_USE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        useFormat({c.version});
        DatRecord record;
        record.attributes = c.attributes;
        // The streamed log line is evaluated when the assertion fails, not on success, so back()
        // is not reached while the log may still be empty.
        ASSERT_TRUE(load(gamedata::writeDat(1, {100, 0, 0, 0}, {record}, {c.version}))) << logs().back();
        uint64_t expected = 0;
        for (const auto flag : c.flags)
            expected |= uint64_t{1} << flag;
        // The whole mask is compared, not single flags, so a bit that is set in addition also
        // fails the case.
        EXPECT_EQ(item(100)->getFlags(), expected);
        if (c.check)
            c.check(*item(100));
    }
}

// The attribute codes of the payload attributes as each version family writes them.
struct VersionCodes
{
    uint16_t version;
    // The codes move between versions. In 800 code 8 is chargeable, which pushes writable and the
    // ones after it up by one against 860: light is 22 instead of 21. In 1000 writable is back at
    // 8, but code 16 is taken, so light is 22 again.
    uint8_t ground, writable, light, displacement, elevation, minimap, lens, cloth, market, defaultAction;
};
// The first test parameter is an index into this table. A new row is not run until the range in
// the instantiation below is raised with it.
const VersionCodes Codes[] = {
    {740, 0, 7, 16, 20, 19, 22, 29, 32, 33, 251}, {750, 0, 7, 16, 20, 19, 22, 29, 32, 33, 251},
    {760, 0, 8, 21, 24, 25, 28, 29, 32, 33, 251}, {800, 0, 9, 22, 25, 26, 29, 30, 33, 34, 252},
    {860, 0, 8, 21, 24, 25, 28, 29, 32, 33, 251}, {1000, 0, 8, 22, 25, 26, 29, 30, 33, 34, 35},
};

// Every payload attribute, the frame groups and their animations, for each version
// family and each combination of the four format features.
class ThingTypeFormatTest : public ThingTypeFileTest, public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

TEST_P(ThingTypeFormatTest, PayloadsAndFrameGroupsRoundTrip)
{
    const VersionCodes& codes = Codes[std::get<0>(GetParam())];
    // The second parameter is a mask of four switches. For example, 12 is 4 + 8: frame groups and
    // signed offsets, with the other two off.
    const int features = std::get<1>(GetParam());
    DatFormat format{codes.version, (features & 1) != 0, (features & 2) != 0, (features & 4) != 0};
    const bool signedOffset = (features & 8) != 0;
    useFormat(format, signedOffset);

    Writer a;
    a.u8(codes.ground);
    a.u16(150);
    a.u8(codes.writable);
    a.u16(512);
    a.u8(codes.light);
    // The reader stores the intensity in eight bits, so 0x0105 is expected as 5.
    a.u16(0x0105); // kept in 8 bits
    a.u16(215);
    a.u8(codes.displacement);
    // Before 755 the displacement code has no payload, and the type gets a fixed offset of (8, 8).
    // Writing the four bytes anyway would make the reader take them for attribute codes.
    if (codes.version >= 755) {
        // As an unsigned value this is 65528. The same bytes are written with the feature on and
        // off, and just the expected point differs.
        a.u16(0xFFF8); // -8 when signed
        a.u16(16);
    }
    a.u8(codes.elevation);
    a.u16(24);
    a.u8(codes.minimap);
    a.u16(0x1D7);
    a.u8(codes.lens);
    // The help id is narrowed to eight bits: 1112 - 1024 = 88.
    a.u16(1112);
    a.u8(codes.cloth);
    a.u16(8);
    // The order of the market fields is fixed: category, trade id, show id, name, vocation, level.
    // The ids are neighbours, 3031 and 3032, so that swapped fields would be noticed.
    a.u8(codes.market);
    a.u16(5);
    a.u16(3031);
    a.u16(3032);
    a.str("gold coin");
    a.u16(0x3);
    a.u16(20);
    a.u8(codes.defaultAction);
    a.u16(1);

    DatRecord itemRecord;
    itemRecord.attributes = a.bytes;
    // The group has 2 * 2 cells, 3 patterns in x, 2 in z and 3 phases: 72 sprites. Without the z
    // pattern, as before 755, 36 remain.
    DatGroup wide;
    wide.width = 2;
    wide.height = 2;
    wide.exactSize = 64;
    wide.patternX = 3;
    wide.patternZ = 2;
    wide.phases = 3;
    // Several values are too large on purpose. The loop count 0x1FF keeps its low byte, 0xFF,
    // which reads as -1; the durations 0x10064 and 0x200C8 keep their low 16 bits, 100 and 200.
    // The leading 0 makes the animation asynchronous.
    wide.animation = {0, 0x1FF, -1, {{0x10064, 0x200C8}, {50, 60}, {70, 80}}};
    // The list can be sized here because the group's dimensions are final; changing one of them
    // afterwards would make the sprite list and the count disagree.
    wide.sprites.resize(wide.spriteCount());
    // With wide ids the numbers start at 0x10000, which does not fit in 16 bits, so a reader that
    // takes two bytes per id is caught. Narrow ids count from 1.
    for (size_t s = 0; s < wide.sprites.size(); ++s)
        wide.sprites[s] = format.wideSpriteIds ? 0x10000u + static_cast<uint32_t>(s) : static_cast<uint32_t>(s + 1);
    itemRecord.groups = {wide};

    DatRecord creature;
    DatGroup idle;
    idle.type = 0;
    idle.phases = 2;
    idle.patternX = 4;
    DatGroup moving;
    moving.type = 1;
    moving.phases = 8;
    moving.patternX = 4;
    moving.animation.loopCount = 2;
    // Without the frame group feature a record holds exactly one group and no group type, so the
    // idle group must be left out.
    creature.groups = format.frameGroups ? std::vector<DatGroup>{idle, moving} : std::vector<DatGroup>{moving};

    // Highest item id 100 and highest creature id 1 mean one record each. The records are listed
    // in category order, so the second one becomes creature 1.
    ASSERT_TRUE(load(gamedata::writeDat(7, {100, 1, 0, 0}, {itemRecord, creature}, format)));

    const ThingType& t = *item(100);
    EXPECT_EQ(t.getGroundSpeed(), 150);
    EXPECT_EQ(t.getMaxTextLength(), 512);
    EXPECT_EQ(t.getLight().intensity, 5);
    EXPECT_EQ(t.getLight().color, 215);
    // There are three outcomes: the fixed offset before 755, then the same bytes read as -8 or as
    // 65528 depending on the feature.
    if (codes.version < 755)
        EXPECT_EQ(t.getDisplacement(), Point(8, 8));
    else if (signedOffset)
        EXPECT_EQ(t.getDisplacement(), Point(-8, 16));
    else
        EXPECT_EQ(t.getDisplacement(), Point(0xFFF8, 16));
    EXPECT_EQ(t.getElevation(), 24);
    EXPECT_EQ(t.getMinimapColor(), 0xD7);
    EXPECT_EQ(t.getLensHelp(), static_cast<uint8_t>(1112));
    EXPECT_EQ(t.getClothSlot(), 8);
    EXPECT_EQ(t.getMarketData().category, 5);
    EXPECT_EQ(t.getMarketData().tradeAs, 3031);
    EXPECT_EQ(t.getMarketData().showAs, 3032);
    EXPECT_EQ(t.getMarketData().name, "gold coin");
    EXPECT_EQ(t.getMarketData().restrictVocation, 3);
    EXPECT_EQ(t.getMarketData().requiredLevel, 20);
    EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_LOOK);
    for (const auto flag :
         {ThingFlagGround, ThingFlagWritable, ThingFlagLight, ThingFlagDisplacement, ThingFlagElevation,
          ThingFlagMinimapColor, ThingFlagLensHelp, ThingFlagCloth, ThingFlagMarket, ThingFlagDefaultAction})
        EXPECT_TRUE(t.hasFlag(flag)) << int(flag);

    EXPECT_EQ(t.getSize(), Size(2, 2));
    EXPECT_EQ(t.getRealSize(), 64);
    EXPECT_EQ(t.getNumPatternX(), 3);
    EXPECT_EQ(t.getNumPatternZ(), codes.version >= 755 ? 2 : 1) << "pattern z is read from 755 on";
    EXPECT_EQ(t.getAnimationPhases(), 3);
    EXPECT_EQ(t.getPhaseTextures().size(), 3u);
    // The z pattern of 2 is not part of the older layout, so half of the 72 sprites remain. The
    // last id is then the one at index 35, which also proves that no byte was skipped on the way.
    const uint64_t spriteCount = codes.version >= 755 ? wide.spriteCount() : wide.spriteCount() / 2;
    ASSERT_EQ(t.getSprites().size(), spriteCount);
    EXPECT_EQ(t.getSprites().back(), wide.sprites[spriteCount - 1]) << "ids are 32-bit only with feature 18";

    // The item's one group has the idle type, so its animation ends up in the idle animator and
    // the other animator stays null.
    if (format.animations) {
        const PhaseAnimation* idleAnimation = t.getIdleAnimator();
        ASSERT_NE(idleAnimation, nullptr);
        EXPECT_EQ(t.getAnimator(), nullptr);
        EXPECT_TRUE(idleAnimation->isAsync());
        EXPECT_EQ(idleAnimation->getLoopCount(), -1) << "the loop count keeps its low byte";
        EXPECT_EQ(idleAnimation->getPhaseCount(), 3);
        EXPECT_EQ(idleAnimation->getPhaseDurations()[0].minimum, 0x64);
        EXPECT_EQ(idleAnimation->getPhaseDurations()[0].maximum, 0xC8);
        EXPECT_EQ(idleAnimation->getMinimumDuration(), 50);
        EXPECT_LE(idleAnimation->getCurrentPhase(), 3) << "a negative start phase picks one of 0 .. count";
    } else {
        EXPECT_EQ(t.getIdleAnimator(), nullptr);
    }

    const ThingType& c = *g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(c.getCategory(), ThingCategoryCreature);
    // The total adds up all groups: 2 idle and 8 moving phases make 10. With four x patterns that
    // is 4 * 10 = 40 sprites, or 4 * 8 = 32 when the moving group is alone.
    EXPECT_EQ(c.getAnimationPhaseTotal(), format.frameGroups ? 10 : 8);
    EXPECT_EQ(c.getSprites().size(), format.frameGroups ? 40u : 32u);
    if (format.animations && format.frameGroups) {
        ASSERT_NE(c.getAnimator(), nullptr);
        ASSERT_NE(c.getIdleAnimator(), nullptr);
        // With animators the phase count comes from one group; without them, the last branch below
        // expects the total of 10. Code that needs the number of stored phases has to use the
        // total.
        EXPECT_EQ(c.getAnimationPhases(), 8) << "the moving group's animator decides";
        EXPECT_FALSE(c.getAnimator()->isAsync());
        EXPECT_EQ(c.getAnimator()->getLoopCount(), 2);
    } else if (format.animations) {
        // Without group types the only group is an idle one.
        EXPECT_EQ(c.getAnimator(), nullptr);
        ASSERT_NE(c.getIdleAnimator(), nullptr);
        EXPECT_EQ(c.getAnimationPhases(), 8);
    } else {
        EXPECT_EQ(c.getAnimationPhases(), format.frameGroups ? 10 : 8);
    }
}

// Six versions times 16 feature masks make 96 runs of the test.
INSTANTIATE_TEST_SUITE_P(VersionsAndFeatures, ThingTypeFormatTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 16)));

TEST_F(ThingTypeFileTest, SmallerFrameGroupsAreSpreadOverTheLargestFrame)
{
    DatFormat format{860, false, false, true};
    useFormat(format);
    DatRecord creature;
    // The smaller group must be padded to the frame of the larger one because all groups share a
    // single size. Its rows 11 and 12 become 11, 0 and 12, 0, with 0 for the cell that has no
    // sprite.
    DatGroup small;
    small.width = 1;
    small.height = 2;
    small.sprites = {11, 12};
    DatGroup large;
    large.type = 1;
    large.width = 2;
    large.height = 2;
    large.sprites = {21, 22, 23, 24};
    creature.groups = {small, large};
    // A highest item id of 99 means there are no items, since they start at 100. The first record
    // in the list is therefore creature 1.
    ASSERT_TRUE(load(gamedata::writeDat(1, {99, 1, 0, 0}, {creature}, format)));

    const ThingType& c = *g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(c.getSize(), Size(2, 2));
    EXPECT_EQ(c.getRealSize(), 32);
    // Column 0 holds the small group's two rows, column 1 is empty.
    EXPECT_EQ(c.getSprites(), (std::vector<uint32_t>{11, 0, 12, 0, 21, 22, 23, 24}));
}

TEST_F(ThingTypeFileTest, BadRecordsFailTheLoadWithTheirMessage)
{
    useFormat({860});
    DatRecord endless;
    endless.attributes.assign(255, 22); // 255 codes of "don't hide", no terminator
    endless.terminate = false;
    // The attributes run on to 300 codes, well past the limit. The load thus fails because 255
    // codes came without an end mark and not because the file ended.
    endless.attributes.resize(300, 22);
    EXPECT_FALSE(load(gamedata::writeDat(1, {100, 0, 0, 0}, {endless}, {860})));
    EXPECT_EQ(countLogs("Failed to read dat '/things.dat': corrupt data (id: 100, category: 0, count: 255, "
                        "lastAttr: 22)'",
                        Fw::LogError),
              1);
    EXPECT_FALSE(g_things.isDatLoaded());

    // 254 attributes before the terminator are fine.
    DatRecord longest;
    longest.attributes.assign(254, 22);
    EXPECT_TRUE(load(gamedata::writeDat(1, {100, 0, 0, 0}, {longest}, {860})));

    DatRecord huge;
    DatGroup group;
    group.width = 2;
    group.height = 2;
    group.layers = 255;
    group.patternX = 255;
    group.patternY = 255;
    group.patternZ = 255;
    group.phases = 255; // 4 * 255^5: above 32 bits
    group.writtenSprites = 0;
    // The product is 4,312,815,637,500 sprites, and none of their ids are written. That the
    // message names the limit and not a failed read shows that the count is checked before the ids
    // are read.
    huge.groups = {group};
    EXPECT_FALSE(load(gamedata::writeDat(1, {100, 0, 0, 0}, {huge}, {860})));
    EXPECT_EQ(countLogs("a thing type has more than 4096 sprites'", Fw::LogError), 1);

    // The sprites of all groups count together.
    DatFormat groups{860, false, false, true};
    useFormat(groups);
    DatRecord twoGroups;
    DatGroup half;
    half.width = 2;
    half.height = 2;
    half.layers = 4;
    half.patternX = 4;
    half.patternY = 4;
    half.phases = 4; // 2048 each: the third group passes the limit
    half.patternZ = 2;
    // Each group has 2 * 2 * 4 * 4 * 4 * 2 * 4 = 2048 sprites. Two of them reach exactly 4096,
    // which is still allowed, and the third exceeds it.
    twoGroups.groups = {half, half, half};
    EXPECT_FALSE(load(gamedata::writeDat(1, {99, 1, 0, 0}, {twoGroups}, groups)));
    // Log lines add up within a test, so the line from the single huge group above is counted
    // again.
    EXPECT_EQ(countLogs("a thing type has more than 4096 sprites'", Fw::LogError), 2);

    // A frame without width divides nothing: the load fails.
    DatRecord flat;
    DatGroup empty;
    empty.width = 0;
    DatGroup normal;
    normal.type = 1;
    flat.groups = {empty, normal};
    // The group of width 0 comes first and a normal one follows, so this also covers a bad frame
    // that is not the largest of its type.
    EXPECT_FALSE(load(gamedata::writeDat(1, {99, 1, 0, 0}, {flat}, groups)));
    EXPECT_EQ(countLogs("width or height of 0", Fw::LogError), 1);
}

TEST_F(ThingTypeFileTest, TruncatedAndMissingFilesKeepWhatWasStored)
{
    useFormat({860});
    DatRecord light;
    light.attributes = attrs({21, 1, 0, 2, 0});
    Bytes file = gamedata::writeDat(9, {102, 0, 0, 0}, {light, light, light}, {860});
    // Ids 100 to 102 give three records. Cutting three bytes damages the last one alone, so 100
    // and 101 are read completely before the failure.
    file.resize(file.size() - 3);
    EXPECT_FALSE(load(file));
    EXPECT_EQ(countLogs("Failed to read dat '/things.dat': in file '/things.dat': read failed'", Fw::LogError), 1);
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 9u) << "the header was read";
    // The table gets its full size of 103 from the header before any record is read. The id whose
    // record failed keeps the null type, so lookups after a failed load still find a valid entry.
    ASSERT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 103u);
    EXPECT_TRUE(item(101)->hasLight()) << "types read before the failure stay";
    EXPECT_EQ(item(102), g_things.getNullThingType());

    EXPECT_FALSE(g_things.loadDat("missing"));
    EXPECT_EQ(countLogs("Failed to read dat 'missing.dat': ", Fw::LogError), 1);
    // A file that cannot be opened resets the signature to 0, unlike the truncated file, whose
    // header had already been taken over.
    EXPECT_EQ(g_things.getDatSignature(), 0u);
}

TEST_F(ThingTypeFileTest, LookupsByIdAndAttribute)
{
    useFormat({860});
    DatRecord plain;
    DatRecord ground;
    ground.attributes = attrs({0, 100, 0});
    // The records alternate, so ids 100 and 102 are ground and 101 and 103 are plain. The search
    // returns its hits in ascending id order.
    ASSERT_TRUE(load(gamedata::writeDat(1, {103, 0, 0, 0}, {ground, plain, ground, plain}, {860})));

    const auto found = g_things.findThingTypeByAttr(ThingAttrGround, ThingCategoryItem);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->getId(), 100);
    EXPECT_EQ(found[1]->getId(), 102);
    EXPECT_TRUE(g_things.findThingTypeByAttr(static_cast<ThingAttr>(38), ThingCategoryItem).empty());
    // An invalid category gives an empty result here, while getThingTypes at the end of this test
    // throws for it. A caller of the latter has to check the category first.
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttrGround, ThingInvalidCategory).empty());

    // Both lookups log the bad id, but they answer differently: getThingType falls back to the
    // shared null type, whereas lookupThingType returns nullptr and its result must be tested
    // before use.
    EXPECT_EQ(g_things.getThingType(5, static_cast<ThingCategory>(7)), g_things.getNullThingType());
    EXPECT_EQ(g_things.lookupThingType(5, static_cast<ThingCategory>(7)), nullptr);
    EXPECT_EQ(g_things.lookupThingType(104, ThingCategoryItem), nullptr);
    EXPECT_EQ(g_things.lookupThingType(102, ThingCategoryItem), item(102).get());
    // One line comes from each of the two calls with category 7.
    EXPECT_EQ(countLogs("Invalid thing type client id 5 in category 7", Fw::LogError), 2);
    EXPECT_EQ(countLogs("Invalid thing type client id 104 in category 0", Fw::LogError), 1);
    EXPECT_THROW(g_things.getThingTypes(ThingInvalidCategory), stdext::exception);
}

TEST_F(ThingTypeFileTest, ScriptsLoadAndQueryTheStore)
{
    useFormat({860});
    DatRecord ground;
    // Ground with speed 100, then code 13, which has no payload. One item thus carries two
    // attributes, and both searches below must find it.
    ground.attributes = attrs({0, 100, 0, 13});
    writeWorkFile("things.dat", gamedata::writeDat(0xABCD0102, {101, 2, 1, 0}, {ground}, {860}));
    run(R"(
        loaded = nil
        function g_things.onLoadDat(file) loaded = file end
    )");
    EXPECT_TRUE(eval<bool>("g_things.loadDat('/things')"));
    EXPECT_EQ(eval<std::string>("loaded"), "/things.dat");
    EXPECT_TRUE(eval<bool>("g_things.isDatLoaded()"));
    EXPECT_EQ(eval<uint32_t>("g_things.getDatSignature()"), 0xABCD0102u);
    EXPECT_EQ(eval<int>("g_things.getContentRevision()"), 0x0102);
    // The sizes are the highest ids plus one: 101 gives 102 and 2 gives 3. The unset slots are
    // handed to scripts as well.
    EXPECT_EQ(eval<int>("#g_things.getThingTypes(0)"), 102);
    EXPECT_EQ(eval<int>("#g_things.getThingTypes(1)"), 3);
    EXPECT_EQ(eval<int>("#g_things.findThingTypeByAttr(0, 0)"), 1);
    EXPECT_EQ(eval<int>("#g_things.findThingTypeByAttr(13, 0)"), 1);
    EXPECT_EQ(eval<std::string>("g_things.getThingType(100, 0):getClassName()"), "ThingType");
    EXPECT_TRUE(eval<bool>("g_things.getThingType(100, 0) == g_things.findThingTypeByAttr(0, 0)[1]"))
        << "scripts receive the stored types themselves";
    // The operator compares object identity, so this shows that each call makes a new type instead
    // of handing out a shared one.
    EXPECT_TRUE(eval<bool>("ThingType.create() ~= ThingType.create()"));
    EXPECT_NE(run("return pcall(g_things.getThingTypes, 4)"), 0);
    // pcall turns the error for category 4 into a false result followed by a message. The extra
    // parentheses cut that down to the first value, which is what eval<bool> should see.
    EXPECT_FALSE(eval<bool>("(pcall(g_things.getThingTypes, 4))"));
}

} // namespace
