// Asset directories generated here: the catalog and its sheets, appearances into
// the four tables, the flags of an appearance, frame groups, the mixed mode with a
// thing-type file, static data and races, proficiencies, cyclopedia names, and the
// per-type overrides of a QXML document.
#include <gtest/gtest.h>

#include <functional>

#include "assetdir.h"
#include "core/resourcemanager.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/outfit.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"

namespace {

using namespace assetdir;

// Checks that generated asset directories turn into the right thing types, races and names. Most
// tests fill a Directory, write it below the work folder, load it through the global g_things and
// read the tables back. The flag tests need no files: they apply a message straight to a new
// ThingType. Versions, features, sheets and tables are global state, so the fixture sets the
// versions before each test and unloads the sheets after it, and a feature must be enabled before
// the load it is meant to affect.
constexpr size_t FeatureMixedAppearances = 100;
// Must be off for the proficiency row of the flag test and for the first half of the proficiency
// test, which then enables it.
constexpr size_t FeatureProficiencies = 135;

class AppearancesTest : public GameDataTest
{
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1300);
    }
    void TearDown() override
    {
        // The sheets live in a global object, so they are dropped here while the base fixture is
        // still up.
        g_spriteAppearances.unload();
        GameDataTest::TearDown();
    }

    // The work folder is seen as the root of the virtual file system, which is why this directory
    // is loaded as /assets/.
    std::filesystem::path assetPath() const { return m_root / "work" / "assets"; }
    bool load(const Directory& dir)
    {
        // Writing replaces files of the same name but deletes nothing, so files of an earlier
        // Directory stay on disk unless the test removes the folder first.
        dir.write(assetPath());
        return g_things.loadAppearances("/assets/");
    }
    // An id past the end of the table makes at() throw, while a hole inside it gives the null type
    // that all holes share. Check the id before changing anything through this reference.
    static ThingType& item(uint16_t id) { return *g_things.getThingTypes(ThingCategoryItem).at(id); }
    static ThingType& creature(uint16_t id) { return *g_things.getThingTypes(ThingCategoryCreature).at(id); }
};

TEST_F(AppearancesTest, SheetsAreRegisteredInCatalogOrderAndClampedToTheirCapacity)
{
    Directory dir;
    // The sheet with the higher ids comes first, so sorting by id would show. The second claims
    // 200 sprites, but 384 / 32 = 12 columns and 12 rows hold 144, which makes its last id 1 + 144
    // - 1 = 144.
    dir.sheets = {{"b.bmp.lzma", 300, 310, 1}, {"a.bmp.lzma", 1, 200, 0}};
    addAppearance(dir.appearances.mutable_object(), 100, {Group{.sprites = {1}}});
    ASSERT_TRUE(load(dir));

    const auto& sheets = g_spriteAppearances.getSheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]->getFile(), "b.bmp.lzma");
    EXPECT_EQ(sheets[1]->getFile(), "a.bmp.lzma");
    EXPECT_EQ(sheets[1]->getLastId(), 144) << "144 sprites of 32 x 32 fit a sheet";
    // The count is one past the largest sprite id, 310, even though no sheet covers the ids 145 to
    // 299.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 311);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/assets/");
    EXPECT_EQ(g_things.getAssetHash(), "0123456789abcdef");
    EXPECT_TRUE(g_things.isDatLoaded());
}

TEST_F(AppearancesTest, TablesAreSizedByTheLargestIdAndHolesHoldTheNullType)
{
    Directory dir;
    // Without the hash file the load must still succeed, with a fixed text as the hash and one log
    // line.
    dir.withHash = false;
    dir.sheets = {{"s.bmp.lzma", 1, 144, 0}};
    addAppearance(dir.appearances.mutable_object(), 100, {Group{.sprites = {1}}}, "first");
    // This id does not fit a signed 16-bit number, so it would come back negative if it passed
    // through one.
    addAppearance(dir.appearances.mutable_object(), 40000, {Group{.sprites = {2}}});
    // An id above 65535 is skipped and never sizes the table.
    addAppearance(dir.appearances.mutable_object(), 70000, {Group{.sprites = {3}}});
    addAppearance(dir.appearances.mutable_outfit(), 3, {Group{.sprites = {4}}});
    ASSERT_TRUE(load(dir));

    EXPECT_EQ(g_things.getAssetHash(), "appearancesHash");
    EXPECT_EQ(countLogs("Cannot load asset hash identifier from assets.json.sha256"), 1);
    EXPECT_EQ(countLogs("with an id above 65535"), 1);
    auto& items = g_things.getThingTypes(ThingCategoryItem);
    ASSERT_EQ(items.size(), 40001u);
    EXPECT_TRUE(items[101]->isNull());
    // The hole holds the very same pointer as the null type, not a copy of it.
    EXPECT_EQ(items[101], g_things.getNullThingType());
    EXPECT_EQ(item(100).getName(), "first");
    EXPECT_EQ(item(40000).getId(), 40000);
    // Each category is sized on its own: the largest outfit id is 3, which with index 0 makes 4
    // entries, while the items reach 40001.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 1u) << "an empty list gives one null entry";
}

TEST_F(AppearancesTest, SizeComesFromTheSheetLayoutOfTheFirstSprite)
{
    Directory dir;
    // Layout 3 has sprites of 64 x 64, so 6 columns and 6 rows give exactly the 36 ids from 145 to
    // 180. In tiles of 32 that is the 2 x 2 expected below.
    dir.sheets = {{"small.bmp.lzma", 1, 144, 0}, {"big.bmp.lzma", 145, 180, 3}};
    addAppearance(dir.appearances.mutable_object(), 100, {Group{.sprites = {150}}});
    addAppearance(dir.appearances.mutable_object(), 101, {Group{.sprites = {2}}});
    addAppearance(dir.appearances.mutable_object(), 102, {Group{.sprites = {5000}}});
    ASSERT_TRUE(load(dir));
    EXPECT_EQ(item(100).getSize(), Size(2, 2));
    EXPECT_EQ(item(101).getSize(), Size(1, 1));
    EXPECT_EQ(item(102).getSize(), Size(-1, -1)) << "no sheet holds the sprite";
}

TEST_F(AppearancesTest, FrameGroupsFillSpritesPatternsAndAnimators)
{
    Directory dir;
    dir.sheets = {{"s.bmp.lzma", 1, 144, 0}};
    // Idle: 1 x pattern, 2 phases; moving: 4 x patterns, 1 phase.
    addAppearance(dir.appearances.mutable_outfit(), 1,
                  {Group{.x = 1, .phases = 2, .sprites = {10, 11}, .fixedGroup = ap::FIXED_FRAME_GROUP_OUTFIT_IDLE},
                   Group{.x = 4, .phases = 1, .sprites = {20, 21, 22, 23}}});
    // Counts of 0 count as 1; extra ids are dropped, missing ones are 0.
    addAppearance(dir.appearances.mutable_object(), 100, {Group{.x = 0, .y = 0, .z = 0, .layers = 0, .sprites = {7, 8}}});
    addAppearance(dir.appearances.mutable_object(), 101, {Group{.x = 3, .sprites = {9}}});
    ASSERT_TRUE(load(dir));

    const ThingType& outfit = creature(1);
    // The outfit takes the larger x pattern of its two groups, 4, and adds up their phases, 2 + 1
    // = 3.
    EXPECT_EQ(outfit.getNumPatternX(), 4);
    EXPECT_EQ(outfit.getAnimationPhaseTotal(), 3);
    ASSERT_NE(outfit.getIdleAnimator(), nullptr);
    EXPECT_EQ(outfit.getIdleAnimator()->getPhaseCount(), 2);
    // addAppearance writes an animation for 2 phases or more, so the second group carries none and
    // gets no animator.
    EXPECT_EQ(outfit.getAnimator(), nullptr);
    // The idle group's single pattern repeats over the four x patterns.
    EXPECT_EQ(outfit.getSprites(), (std::vector<uint32_t>{10, 10, 10, 10, 11, 11, 11, 11, 20, 21, 22, 23}));
    // One texture entry for each of the 3 phases. The 12 sprite ids above are the same 3 phases
    // times 4 patterns.
    EXPECT_EQ(outfit.getPhaseTextures().size(), 3u);

    EXPECT_EQ(item(100).getNumPatternX(), 1);
    EXPECT_EQ(item(100).getLayers(), 1);
    EXPECT_EQ(item(100).getSprites(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(item(101).getSprites(), (std::vector<uint32_t>{9, 0, 0}));
}

TEST_F(AppearancesTest, BadDirectoriesFailWithOneErrorLine)
{
    // One variation of a good directory: change edits it before it is written, and error is a text
    // the log line must contain, or null when the load must still succeed.
    struct Case
    {
        const char* name;
        std::function<void(Directory&)> change;
        const char* error;
    };
    // Extra entries come last in the catalog, after the good sheet and appearances entries, so the
    // loader meets them once valid ones have passed. The last case names the catalog itself as an
    // appearances file: it exists and can be opened, but holds JSON instead of a message.
    const Case cases[] = {
        {"too many sprites",
         [](Directory& d) {
             // The patterns ask for 64 x 65 = 4160 sprites, just over 4096. The limit works on
             // that product, as the list itself holds a single id.
             addAppearance(d.appearances.mutable_object(), 100, {Group{.x = 64, .y = 65, .sprites = {1}}});
         },
         "a thing type has more than 4096 sprites"},
        {"a file outside the directory",
         [](Directory& d) { d.extraEntries.push_back({{"type", "appearances"}, {"file", "../secret.dat"}}); },
         "is not a plain file name"},
        {"a sheet id of the wrong kind",
         [](Directory& d) {
             // The first id is a string where a number is expected, and the expected error text is
             // the JSON library's own.
             d.extraEntries.push_back({{"type", "sprite"}, {"file", "x"}, {"firstspriteid", "1"},
                                       {"lastspriteid", 2}, {"spritetype", 0}});
         },
         "type must be number, but is string"},
        {"a missing file name",
         [](Directory& d) { d.extraEntries.push_back({{"type", "staticdata"}, {"other", 1}}); },
         nullptr},
        {"an unreadable appearances file",
         [](Directory& d) { d.extraEntries.push_back({{"type", "appearances"}, {"file", "catalog-content.json"}}); },
         "Couldn't parse appearances lib."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same path, and a parsed catalog is cached by its path (see
        // CatalogIsCachedByItsPath), so each case starts again from an empty manager instead of
        // the state the last one left.
        g_things.terminate();
        g_things.init();
        Directory dir;
        dir.sheets = {{"s.bmp.lzma", 1, 144, 0}};
        c.change(dir);
        std::filesystem::remove_all(assetPath());
        // The log is marked in each round, since exactly one error line is expected per failing
        // case and not one for the whole loop.
        markLog();
        const bool loaded = load(dir);
        if (!c.error) {
            EXPECT_TRUE(loaded) << "the loader only reads the entries it uses";
            continue;
        }
        EXPECT_FALSE(loaded);
        const auto lines = logs(Fw::LogError);
        // A fatal check, because lines[0] is read right after it and must exist.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Failed to load '/assets/' (Appearances): "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    }
}

// Each row fills a message, applies it to a new ThingType and asks the getters about it; no
// directory is loaded. Rows that also expect getFlags() to be 0 pin down fields that store a value
// without setting a flag bit, such as default_action and cyclopediaitem.
TEST(AppearanceFlagsTest, EveryFieldSetsItsFlagAndValues)
{
    using Flags = ap::AppearanceFlags;
    struct Row
    {
        const char* name;
        std::function<void(Flags&)> set;
        std::function<bool(const ThingType&)> check;
    };
    // Bottom and top count by presence, so their rows send false and still expect the flag. Write
    // and write_once fill the same text length. The hook rows show that the value sent decides the
    // direction, not the name of the field it came in. Lens help is kept in 8 bits: 1100 - 4 * 256
    // = 76.
    const Row rows[] = {
        {"bank", [](Flags& f) { f.mutable_bank()->set_waypoints(150); },
         [](const ThingType& t) { return t.isGround() && t.getGroundSpeed() == 150; }},
        {"clip", [](Flags& f) { f.set_clip(true); }, [](const ThingType& t) { return t.isGroundBorder(); }},
        {"bottom (presence)", [](Flags& f) { f.set_bottom(false); }, [](const ThingType& t) { return t.isOnBottom(); }},
        {"top (presence)", [](Flags& f) { f.set_top(false); }, [](const ThingType& t) { return t.isOnTop(); }},
        {"container", [](Flags& f) { f.set_container(true); }, [](const ThingType& t) { return t.isContainer(); }},
        {"cumulative", [](Flags& f) { f.set_cumulative(true); }, [](const ThingType& t) { return t.isStackable(); }},
        {"usable", [](Flags& f) { f.set_usable(true); }, [](const ThingType& t) { return t.isUsable(); }},
        {"forceuse", [](Flags& f) { f.set_forceuse(true); }, [](const ThingType& t) { return t.isForceUse(); }},
        {"multiuse", [](Flags& f) { f.set_multiuse(true); }, [](const ThingType& t) { return t.isMultiUse(); }},
        {"write", [](Flags& f) { f.mutable_write()->set_max_text_length(300); },
         [](const ThingType& t) { return t.isWritable() && t.getMaxTextLength() == 300; }},
        {"write_once", [](Flags& f) { f.mutable_write_once()->set_max_text_length_once(77); },
         [](const ThingType& t) { return t.isWritableOnce() && t.getMaxTextLength() == 77; }},
        {"liquidpool", [](Flags& f) { f.set_liquidpool(true); }, [](const ThingType& t) { return t.isSplash(); }},
        {"unpass", [](Flags& f) { f.set_unpass(true); }, [](const ThingType& t) { return t.isNotWalkable(); }},
        {"unmove", [](Flags& f) { f.set_unmove(true); }, [](const ThingType& t) { return t.isNotMoveable(); }},
        {"unsight", [](Flags& f) { f.set_unsight(true); }, [](const ThingType& t) { return t.blockProjectile(); }},
        {"avoid", [](Flags& f) { f.set_avoid(true); }, [](const ThingType& t) { return t.isNotPathable(); }},
        {"take", [](Flags& f) { f.set_take(true); }, [](const ThingType& t) { return t.isPickupable(); }},
        {"liquidcontainer", [](Flags& f) { f.set_liquidcontainer(true); },
         [](const ThingType& t) { return t.isFluidContainer(); }},
        {"hang", [](Flags& f) { f.set_hang(true); }, [](const ThingType& t) { return t.isHangable(); }},
        {"hook south", [](Flags& f) { f.mutable_hook()->set_south(ap::HOOK_TYPE_SOUTH); },
         [](const ThingType& t) { return t.isHookSouth() && !t.isHookEast(); }},
        {"hook east in the south field", [](Flags& f) { f.mutable_hook()->set_south(ap::HOOK_TYPE_EAST); },
         [](const ThingType& t) { return t.isHookEast() && !t.isHookSouth(); }},
        {"rotate", [](Flags& f) { f.set_rotate(true); }, [](const ThingType& t) { return t.isRotateable(); }},
        {"light",
         [](Flags& f) {
             f.mutable_light()->set_brightness(7);
             f.mutable_light()->set_color(215);
         },
         [](const ThingType& t) { return t.hasLight() && t.getLight() == Light{7, 215}; }},
        {"dont_hide", [](Flags& f) { f.set_dont_hide(true); }, [](const ThingType& t) { return t.isDontHide(); }},
        {"translucent", [](Flags& f) { f.set_translucent(true); },
         [](const ThingType& t) { return t.isTranslucent(); }},
        {"shift",
         [](Flags& f) {
             f.mutable_shift()->set_x(8);
             f.mutable_shift()->set_y(16);
         },
         [](const ThingType& t) { return t.hasDisplacement() && t.getDisplacement() == Point(8, 16); }},
        {"height", [](Flags& f) { f.mutable_height()->set_elevation(8); },
         [](const ThingType& t) { return t.hasElevation() && t.getElevation() == 8; }},
        {"lying_object", [](Flags& f) { f.set_lying_object(true); },
         [](const ThingType& t) { return t.isLyingCorpse(); }},
        {"animate_always", [](Flags& f) { f.set_animate_always(true); },
         [](const ThingType& t) { return t.isAnimateAlways(); }},
        {"automap", [](Flags& f) { f.mutable_automap()->set_color(129); },
         [](const ThingType& t) { return t.hasMiniMapColor() && t.getMinimapColor() == 129; }},
        {"lenshelp", [](Flags& f) { f.mutable_lenshelp()->set_id(1100); },
         [](const ThingType& t) { return t.hasLensHelp() && t.getLensHelp() == uint8_t(1100); }},
        {"fullbank", [](Flags& f) { f.set_fullbank(true); }, [](const ThingType& t) { return t.isFullGround(); }},
        {"ignore_look", [](Flags& f) { f.set_ignore_look(true); }, [](const ThingType& t) { return t.isIgnoreLook(); }},
        {"clothes", [](Flags& f) { f.mutable_clothes()->set_slot(4); },
         [](const ThingType& t) { return t.isCloth() && t.getClothSlot() == 4; }},
        {"default_action", [](Flags& f) { f.mutable_default_action()->set_action(ap::PLAYER_ACTION_OPEN); },
         [](const ThingType& t) { return t.getDefaultAction() == PLAYER_ACTION_OPEN && t.getFlags() == 0; }},
        {"market",
         [](Flags& f) {
             auto& m = *f.mutable_market();
             // Reads back as 20, the same number that sword weapons map to in the weapon type
             // test.
             m.set_category(ap::ITEM_CATEGORY_SWORDS);
             m.set_trade_as_object_id(3264);
             m.set_show_as_object_id(3265);
             m.set_minimum_level(20);
             // Each profession sets one bit of the mask: the knight and the druid give 1 + 8 = 9.
             m.add_restrict_to_profession(ap::PLAYER_PROFESSION_KNIGHT);
             m.add_restrict_to_profession(ap::PLAYER_PROFESSION_DRUID);
         },
         [](const ThingType& t) {
             const auto& m = t.getMarketData();
             return t.isMarketable() && m.category == 20 && m.tradeAs == 3264 && m.showAs == 3265 &&
                    m.requiredLevel == 20 && m.restrictVocation == 9;
         }},
        {"market promoted and none",
         [](Flags& f) {
             // Promoted has the value 10, as the restrict_to_vocation row shows, and sets the bit
             // one below it: 1 << 9 = 512. None adds no bit, so the mask stays at 512.
             f.mutable_market()->add_restrict_to_profession(ap::PLAYER_PROFESSION_PROMOTED);
             f.mutable_market()->add_restrict_to_profession(ap::PLAYER_PROFESSION_NONE);
         },
         [](const ThingType& t) { return t.getMarketData().restrictVocation == 512; }},
        {"wrap", [](Flags& f) { f.set_wrap(true); }, [](const ThingType& t) { return t.isWrapable(); }},
        {"unwrap", [](Flags& f) { f.set_unwrap(true); }, [](const ThingType& t) { return t.isUnwrapable(); }},
        {"topeffect", [](Flags& f) { f.set_topeffect(true); }, [](const ThingType& t) { return t.isTopEffect(); }},
        {"npcsaledata",
         [](Flags& f) {
             // The field is a list, so one entry must give a list of one, with all six values
             // carried over.
             auto& npc = *f.add_npcsaledata();
             npc.set_name("Asha");
             npc.set_location("Port");
             npc.set_sale_price(10);
             npc.set_buy_price(4);
             npc.set_currency_object_type_id(3031);
             npc.set_currency_quest_flag_display_name("tokens");
         },
         [](const ThingType& t) {
             const auto& npcs = t.getNpcSaleData();
             return t.hasFlag(ThingFlagNpcSaleData) && npcs.size() == 1 && npcs[0].name == "Asha" &&
                    npcs[0].location == "Port" && npcs[0].salePrice == 10 && npcs[0].buyPrice == 4 &&
                    npcs[0].currencyObjectTypeId == 3031 && npcs[0].currencyQuestFlagDisplayName == "tokens";
         }},
        {"cyclopediaitem", [](Flags& f) { f.mutable_cyclopediaitem()->set_cyclopedia_type(3031); },
         [](const ThingType& t) { return t.getCyclopediaType() == 3031 && t.getFlags() == 0; }},
        {"ammo", [](Flags& f) { f.set_ammo(true); }, [](const ThingType& t) { return t.hasFlag(ThingFlagAmmo); }},
        {"show_off_socket", [](Flags& f) { f.set_show_off_socket(true); },
         [](const ThingType& t) { return t.isPodium(); }},
        {"upgradeclassification",
         [](Flags& f) { f.mutable_upgradeclassification()->set_upgrade_classification(3); },
         [](const ThingType& t) { return t.getClassification() == 3 && t.getFlags() == 0; }},
        {"wearout", [](Flags& f) { f.set_wearout(true); }, [](const ThingType& t) { return t.hasWearOut(); }},
        {"clockexpire", [](Flags& f) { f.set_clockexpire(true); }, [](const ThingType& t) { return t.hasClockExpire(); }},
        {"expire", [](Flags& f) { f.set_expire(true); }, [](const ThingType& t) { return t.hasExpire(); }},
        {"expirestop", [](Flags& f) { f.set_expirestop(true); }, [](const ThingType& t) { return t.hasExpireStop(); }},
        {"deco_kit", [](Flags& f) { f.set_deco_kit(true); }, [](const ThingType& t) { return t.hasFlag(ThingFlagDecoKit); }},
        {"skillwheel_gem",
         [](Flags& f) {
             // Quality and vocation get different numbers, so a mix-up of the two would show.
             f.mutable_skillwheel_gem()->set_gem_quality_id(2);
             f.mutable_skillwheel_gem()->set_vocation_id(4);
         },
         [](const ThingType& t) {
             return t.hasSkillWheelGem() && t.getSkillWheelGemQualityId() == 2 && t.getSkillWheelGemVocationId() == 4;
         }},
        {"dual_wielding", [](Flags& f) { f.set_dual_wielding(true); }, [](const ThingType& t) { return t.isDualWield(); }},
        {"imbueable", [](Flags& f) { f.mutable_imbueable()->set_slot_count(3); },
         [](const ThingType& t) { return t.hasFlag(ThingFlagImbueable) && t.getImbueSlots() == 3; }},
        {"proficiency without feature 135", [](Flags& f) { f.mutable_proficiency()->set_proficiency_id(5); },
         [](const ThingType& t) { return t.getProficiencyId() == 0 && t.getFlags() == 0; }},
        {"restrict_to_vocation",
         [](Flags& f) {
             // Unlike the market's mask, this restriction is kept as a list of the enum's numbers
             // in message order, here 3 and 10.
             f.add_restrict_to_vocation(ap::PLAYER_PROFESSION_SORCERER);
             f.add_restrict_to_vocation(ap::PLAYER_PROFESSION_PROMOTED);
         },
         [](const ThingType& t) { return t.getRestrictVocation() == std::vector<uint32_t>{3, 10}; }},
        {"minimum_level", [](Flags& f) { f.set_minimum_level(80); },
         [](const ThingType& t) { return t.getMinimumLevel() == 80; }},
        {"unread fields", [](Flags& f) {
             // These fields are filled in and must still leave the flags at 0. The separate
             // hook_south field is one of them: a hook flag comes from the hook message tested
             // above.
             f.set_corpse(true);
             f.set_hook_south(true);
             f.set_transparencylevel(50);
             f.set_no_movement_animation(true);
         },
         [](const ThingType& t) { return t.getFlags() == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Flags flags;
        row.set(flags);
        // A new type for every row, because flags add up and a bit from an earlier row could hide
        // a missing one.
        ThingType type;
        type.applyAppearanceFlags(flags);
        EXPECT_TRUE(row.check(type));
    }

    // "When true" fields that are present but false set nothing.
    Flags allFalse;
    // The setters make each field present with the value false. This tells fields that are read by
    // value from bottom and top, where presence is enough.
    allFalse.set_clip(false);
    allFalse.set_container(false);
    allFalse.set_cumulative(false);
    allFalse.set_unpass(false);
    allFalse.set_fullbank(false);
    allFalse.set_ammo(false);
    allFalse.set_dual_wielding(false);
    ThingType none;
    none.applyAppearanceFlags(allFalse);
    EXPECT_EQ(none.getFlags(), 0u);

    // Flags are only added: a second message keeps the first one's bits.
    ThingType both;
    Flags first, second;
    first.set_container(true);
    second.set_take(true);
    // Present but false: it must not take back the container bit that the first message set.
    second.set_container(false);
    both.applyAppearanceFlags(first);
    both.applyAppearanceFlags(second);
    EXPECT_TRUE(both.isContainer());
    EXPECT_TRUE(both.isPickupable());
}

TEST(AppearanceFlagsTest, WeaponTypesMapToTheirItemCategories)
{
    // Bow, crossbow and throw share category 19, so a category cannot be turned back into one
    // weapon type.
    const std::pair<ap::WEAPON_TYPE, uint32_t> cases[] = {
        {ap::WEAPON_TYPE_NONE, 0},     {ap::WEAPON_TYPE_SWORD, 20}, {ap::WEAPON_TYPE_AXE, 17},
        {ap::WEAPON_TYPE_CLUB, 18},    {ap::WEAPON_TYPE_FIST, 27},  {ap::WEAPON_TYPE_BOW, 19},
        {ap::WEAPON_TYPE_CROSSBOW, 19}, {ap::WEAPON_TYPE_WAND_ROD, 21}, {ap::WEAPON_TYPE_THROW, 19},
    };
    for (const auto& [weapon, category] : cases) {
        ap::AppearanceFlags flags;
        flags.set_weapon_type(weapon);
        ThingType type;
        type.applyAppearanceFlags(flags);
        EXPECT_EQ(type.getWeaponType(), category) << weapon;
    }
}

TEST_F(AppearancesTest, ProficienciesAndMarketNamesFollowTheirFeatures)
{
    Directory dir;
    dir.sheets = {{"s.bmp.lzma", 1, 144, 0}};
    dir.proficiencies = "proficiencies-test.json";
    auto& sword = addAppearance(dir.appearances.mutable_object(), 100, {Group{.sprites = {1}}}, "sword");
    sword.mutable_flags()->mutable_proficiency()->set_proficiency_id(7);
    // Feature 100 stays off in this test, so the type's own name is answered. The mixed mode test
    // covers the case where the market name is used.
    sword.mutable_flags()->mutable_market()->set_name("ignored while the feature is off");
    // Has no proficiency id and must stay off the list even with the feature on. It sits between
    // the two items that do have one.
    addAppearance(dir.appearances.mutable_object(), 101, {Group{.sprites = {1}}}, "stone");
    auto& axe = addAppearance(dir.appearances.mutable_object(), 102, {Group{.sprites = {1}}}, "axe");
    axe.mutable_flags()->mutable_proficiency()->set_proficiency_id(9);

    // Without feature 135 nothing has a proficiency and no file is found.
    ASSERT_TRUE(load(dir));
    EXPECT_TRUE(g_things.getProficiencyThings().empty());
    // The catalog lists the file and it exists on disk, so the missing feature alone makes this
    // fail.
    EXPECT_FALSE(g_things.resolveProficienciesFile("/assets/"));
    EXPECT_EQ(g_things.getProficienciesFile(), "");
    EXPECT_EQ(g_things.getCyclopediaItemName(100), "sword") << "the market name is the type's name";
    EXPECT_EQ(g_things.getCyclopediaItemName(101), "stone");
    // Id 5 lies inside the table but is a hole, and its name is empty.
    EXPECT_EQ(g_things.getCyclopediaItemName(5), "");

    g_game.enableFeature(FeatureProficiencies);
    // The files are already written, so this calls the loader directly. A second load is needed
    // because the proficiency ids are taken while the flags are applied, and the first load
    // skipped them.
    ASSERT_TRUE(g_things.loadAppearances("/assets/"));
    const auto& things = g_things.getProficiencyThings();
    ASSERT_EQ(things.size(), 2u);
    EXPECT_EQ(things[0]->getId(), 100);
    EXPECT_EQ(things[1]->getId(), 102);
    EXPECT_TRUE(g_things.resolveProficienciesFile("/assets/"));
    EXPECT_EQ(g_things.getProficienciesFile(), "/assets/proficiencies-test.json");
    // The path has been resolved by now. Removing the file shows that the getter checks the disk
    // when asked and does not just repeat a stored path.
    std::filesystem::remove(assetPath() / "proficiencies-test.json");
    EXPECT_EQ(g_things.getProficienciesFile(), "") << "the file must still exist";
    EXPECT_FALSE(g_things.resolveProficienciesFile("/assets/"));
}

TEST_F(AppearancesTest, MixedModeOnlyAddsItemFlagsToTheLoadedTypes)
{
    // The highest id of each category, items first. Items start at 100, so 101 stands for two
    // records: plain becomes 100 and ground becomes 101.
    const uint16_t highest[4] = {101, 0, 0, 0};
    gamedata::DatRecord plain;
    gamedata::DatRecord ground;
    // The speed takes two bytes, low byte first: 100 + 0 * 256 = 100.
    ground.attributes = {0, 100, 0}; // ground, speed 100
    writeWorkFile("things.dat", gamedata::writeDat(0x1234, highest, {plain, ground}, {}));
    g_game.setClientVersion(860);
    ASSERT_TRUE(g_things.loadDat("/things.dat"));
    ASSERT_TRUE(item(101).isGround());

    ap::Appearances parsed;
    // The empty list means no frame groups, so the message carries flags alone and the sprite
    // checked below can come just from the thing-type file.
    addAppearance(parsed.mutable_object(), 101, {}).mutable_flags()->set_take(true);
    auto& market = addAppearance(parsed.mutable_object(), 100, {});
    market.mutable_flags()->mutable_market()->set_name("Stone");
    // 500 lies past the table, which ends at 101. The 50 on the next line lies inside it but below
    // the first item, where the null type stands. Both must be refused: a flag written to 50 would
    // land on the shared null type and so on every hole.
    addAppearance(parsed.mutable_object(), 500, {}).mutable_flags()->set_take(true);
    addAppearance(parsed.mutable_object(), 50, {}).mutable_flags()->set_take(true);
    writeWorkFile("appearances.dat", bytes(parsed));

    g_game.enableFeature(FeatureMixedAppearances);
    // In mixed mode the path names a single file without its extension, not a directory with a
    // catalog.
    ASSERT_TRUE(g_things.loadAppearances("/appearances"));
    EXPECT_TRUE(item(101).isGround()) << "flags of the thing-type file stay";
    EXPECT_TRUE(item(101).isPickupable());
    EXPECT_EQ(item(101).getSprites().size(), 1u) << "frames stay those of the file";
    EXPECT_EQ(g_things.getCyclopediaItemName(100), "Stone");
    EXPECT_EQ(countLogs("Invalid thing type client id 500 in category 0", Fw::LogError), 1);
    EXPECT_EQ(countLogs("Invalid thing type client id 50 in category 0", Fw::LogError), 1);
    EXPECT_FALSE(g_things.getNullThingType()->isPickupable()) << "the shared null type is never changed";

    // Each byte has its top bit set, which in a protobuf varint means that more follows, so the
    // first tag never ends and the parse fails.
    writeWorkFile("appearances.dat", std::string("\xff\xff\xff", 3));
    EXPECT_FALSE(g_things.loadAppearances("/appearances"));
    EXPECT_EQ(countLogs("Couldn't parse appearances.dat.", Fw::LogError), 1);
}

TEST_F(AppearancesTest, StaticDataGivesMonstersThenBosses)
{
    Directory dir;
    dir.withStaticData = true;
    auto* monsters = dir.staticData.mutable_monsters();
    auto& rat = addCreature(monsters, 21, "Rat");
    rat.set_category(3);
    rat.mutable_outfit()->set_looktype(21);
    rat.mutable_outfit()->set_lookaddons(2);
    auto* colors = rat.mutable_outfit()->mutable_colors();
    // Zero is a valid colour index, and it must be looked up like the others: the head comes out
    // white.
    colors->set_head(0);
    colors->set_body(94);
    colors->set_legs(0);
    colors->set_feet(3);
    auto& caveRat = addCreature(monsters, 56, "Cave Rat");
    caveRat.mutable_outfit()->set_looktype(56);
    // This creature has both a look type and a look item, so the checks below can show which of
    // them wins.
    caveRat.mutable_outfit()->set_lookitem(3031);
    // Written in lower case to show that the search by name further down tells case apart.
    addCreature(monsters, 90, "rat");
    addCreature(dir.staticData.mutable_bosses(), 1000, "Rat King").set_category(1);
    addCreature(dir.staticData.mutable_bosses(), 1001, "Ghost");
    dir.write(assetPath());

    ASSERT_TRUE(g_things.loadStaticData("/assets/"));
    const auto& races = g_things.getRaces();
    // Three monsters and then two bosses, each list in message order: indices 0 to 2 and 3 to 4.
    ASSERT_EQ(races.size(), 5u);
    EXPECT_FALSE(races[2].boss);
    EXPECT_TRUE(races[3].boss);
    EXPECT_TRUE(races[4].boss);

    // This and the race read next are references to stored data, so they are used before the file
    // is loaded again below.
    const RaceType& first = g_things.getRaceData(21);
    EXPECT_EQ(first.name, "Rat");
    EXPECT_EQ(first.category, 3u);
    EXPECT_TRUE(first.hasCategory);
    EXPECT_EQ(first.outfit.getId(), 21);
    EXPECT_EQ(first.outfit.getAddons(), 2);
    EXPECT_EQ(first.outfit.getHead(), 0);
    EXPECT_EQ(first.outfit.getBody(), 94);
    EXPECT_EQ(first.outfit.getFeet(), 3);
    EXPECT_EQ(first.outfit.getHeadColor(), Color::white);
    EXPECT_EQ(first.outfit.getBodyColor(), getOutfitColor(94));

    const RaceType& cave = g_things.getRaceData(56);
    EXPECT_EQ(cave.outfit.getAuxId(), 3031);
    EXPECT_EQ(cave.outfit.getId(), 0) << "a look item takes nothing else";
    EXPECT_FALSE(cave.hasCategory);
    EXPECT_EQ(cave.category, 0u);

    // An unknown id gives an empty race instead of an error, and a caller can tell it by the race
    // id 0.
    const RaceType& unknown = g_things.getRaceData(4444);
    EXPECT_EQ(unknown.raceId, 0u);
    EXPECT_EQ(unknown.name, "");

    std::vector<std::string> names;
    // The text may stand anywhere in a name, with its case respected: Cave Rat and Rat King
    // contain Rat, while rat does not. An empty text is part of every name, so the search below
    // gives all 5.
    for (const auto& race : g_things.getRacesByName("Rat"))
        names.push_back(race.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Rat", "Cave Rat", "Rat King"}));
    EXPECT_EQ(g_things.getRacesByName("").size(), 5u);

    // A broken file keeps the races and logs one line.
    testsupport::writeFile(assetPath() / "staticdata-test.dat", std::string("\x0a\xff\xff\xff", 4));
    // The file now opens a length-delimited field (0x0a) whose length never ends, so parsing
    // fails. The races must be replaced after a successful parse and not before, or the 5 old ones
    // would be lost.
    EXPECT_FALSE(g_things.loadStaticData("/assets/"));
    EXPECT_EQ(countLogs("Failed to load '/assets/' (StaticData): Couldn't parse staticdata lib.", Fw::LogError), 1);
    EXPECT_EQ(g_things.getRaces().size(), 5u);
    EXPECT_FALSE(g_things.loadStaticData("/nowhere/"));
    EXPECT_EQ(countLogs("Failed to load '/nowhere/' (StaticData)", Fw::LogError), 1);
}

TEST_F(AppearancesTest, CatalogIsCachedByItsPath)
{
    Directory dir;
    dir.write(assetPath());
    const nlohmann::json* first = &g_things.loadCatalogContent("/assets/");
    // The catalog written first holds at least its appearances entry, so an empty answer after
    // this change would mean the file was read again.
    testsupport::writeFile(assetPath() / "catalog-content.json", "[]");
    EXPECT_EQ(&g_things.loadCatalogContent("/assets/"), first);
    EXPECT_FALSE(g_things.loadCatalogContent("/assets/").empty()) << "the same path answers the cached catalog";
    std::filesystem::create_directories(m_root / "work" / "other");
    testsupport::writeFile(m_root / "work" / "other" / "catalog-content.json", "{broken");
    // A new path is not answered from the cache and gets parsed. The exception reaches the caller,
    // and the catalog stored for /assets/ must survive it.
    EXPECT_THROW(g_things.loadCatalogContent("/other/"), std::exception);
    EXPECT_FALSE(g_things.loadCatalogContent("/assets/").empty()) << "a failed parse keeps the cache";
}

// Loads two items and one outfit before each test. If that load fails, the fatal check in SetUp
// keeps the test body from running.
class QxmlTest : public AppearancesTest
{
protected:
    void SetUp() override
    {
        AppearancesTest::SetUp();
        Directory dir;
        dir.sheets = {{"s.bmp.lzma", 1, 144, 0}};
        // Item 100 starts as full ground and item 101 does not, so the override test can see the
        // flag change in both directions.
        addAppearance(dir.appearances.mutable_object(), 100, {Group{.sprites = {1}}}).mutable_flags()->set_fullbank(true);
        addAppearance(dir.appearances.mutable_object(), 101, {Group{.sprites = {2}}}).mutable_flags()->mutable_bank();
        addAppearance(dir.appearances.mutable_outfit(), 5, {Group{.sprites = {3}}});
        ASSERT_TRUE(load(dir));
    }
};

TEST_F(QxmlTest, OverridesChangeOpacityImageAndFullGround)
{
    // The indentation makes the tree: a category, then an id, then its properties. The unknown
    // property is passed over, as the load still has to succeed.
    writeWorkFile("overrides.qxml", "items\n"
                                    "  100\n"
                                    "    opacity: 0.5\n"
                                    "    full-ground: true\n"
                                    "  101\n"
                                    "    full-ground: false\n"
                                    "    unknown: 3\n"
                                    "creatures\n"
                                    "  5\n"
                                    "    image: /images/ghost.png\n");
    ASSERT_TRUE(g_things.loadQxml("/overrides")) << "the extension is added";
    EXPECT_FLOAT_EQ(item(100).getOpacity(), 0.5f);
    EXPECT_FALSE(item(100).isFullGround()) << "true clears the flag";
    EXPECT_TRUE(item(101).isFullGround()) << "false sets it";
    EXPECT_EQ(creature(5).getCustomImage(), "/images/ghost.png");
}

TEST_F(QxmlTest, BadDocumentsStopWithOneErrorLine)
{
    // The first text is valid up to its second category, which shows where reading stops. In the
    // others, 12a is not a number, 70000 is past the 16-bit limit of 65535, 99 is a hole in the
    // item table, and half is not an opacity.
    const std::pair<const char*, const char*> cases[] = {
        {"items\n  100\n    opacity: 0.25\nthings\n  1\nitems\n  101\n    opacity: 0.25\n",
         "not a valid thing category"},
        {"items\n  12a\n    opacity: 0.5\n", "failed to cast value"},
        {"items\n  70000\n    opacity: 0.5\n", "failed to cast value"},
        {"items\n  99\n    opacity: 0.5\n", "thing not found"},
        {"items\n  100\n    opacity: half\n", "failed to cast node value"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        writeWorkFile("bad.qxml", text);
        markLog();
        EXPECT_FALSE(g_things.loadQxml("/bad.qxml"));
        const auto lines = logs(Fw::LogError);
        ASSERT_FALSE(lines.empty());
        // The last error line is the one compared, and it must name the file as well as the
        // reason.
        EXPECT_NE(lines.back().find("Failed to read dat qxml '/bad.qxml': "), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(error), std::string::npos) << lines.back();
    }
    // The types are not loaded again between cases, so item 100 still has the 0.25 of the first
    // one. The last case also names item 100 but fails while its value is read, before anything is
    // set.
    EXPECT_FLOAT_EQ(item(100).getOpacity(), 0.25f) << "nodes before the bad category stay applied";
    EXPECT_FLOAT_EQ(item(101).getOpacity(), 1.0f) << "nothing after it is applied";
    // Id 99 resolves to the null type, so the 0.5 of that case must not have been written to it.
    EXPECT_FLOAT_EQ(g_things.getNullThingType()->getOpacity(), 1.0f);
}

} // namespace
