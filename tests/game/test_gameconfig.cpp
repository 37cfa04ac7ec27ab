// The game setup document, the "config.ini" font overrides, the game fonts, and the
// versions and features of the session.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/configmanager.h"
#include "core/stdext/exception.h"
#include "game/gamedata.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "graphics/texturemanager.h"
#include "graphics/ttfloader.h"

namespace {

// The config, the fonts, the textures and the overrides are all global. This fixture starts each
// test with a fresh config and clears the rest afterwards, so tests do not depend on their order.
class GameConfigTest : public GameDataTest
{
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // init() is left to the tests, because each must first write the setup file it wants read.
        g_gameConfig = GameConfig();
    }
    void TearDown() override
    {
        g_fonts.clearFonts();
        g_textures.clearCache();
        // Empty overrides: the next test starts without any.
        writeWorkFile("reset.ini", std::string("[font]\nwidget =\nstatic-text =\nanimated-text =\n"
                                               "creature-text =\nitem-count =\n"));
        g_configs.loadPublicConfig("/reset.ini");
        GameDataTest::TearDown();
    }
};

TEST_F(GameConfigTest, WithoutSetupEveryValueIsBuiltIn)
{
    // No setup file was written, so reading fails, one error is logged and the built-in values
    // stay.
    g_gameConfig.init();
    EXPECT_EQ(countLogs("Failed to read config qxml '/data/setup': ", Fw::LogError), 1);
    // An ASSERT, because back() on the next line needs at least one entry.
    ASSERT_FALSE(logs(Fw::LogError).empty());
    EXPECT_EQ(logs(Fw::LogError).back().back(), '\'');

    const GameConfig& c = g_gameConfig;
    EXPECT_EQ(c.getSpriteSize(), 32);
    EXPECT_EQ(c.getLastSupportedVersion(), 740);
    EXPECT_FALSE(c.isDrawTyping());
    EXPECT_EQ(c.getTypingIcon(), "/images/game/console/typing");
    // MapTest in tests/game/test_services.cpp relies on this viewport: its aware range of 8, 6, 9
    // and 7 is built on 8 by 6.
    EXPECT_EQ(c.getMapViewport(), Size(8, 6));
    // Floors count from 0, so a deepest floor of 15 means 16 floors.
    EXPECT_EQ(c.getMapMaxZ(), 15);
    EXPECT_EQ(c.getMapSeaFloor(), 7);
    EXPECT_EQ(c.getMapUndergroundFloor(), 2);
    EXPECT_EQ(c.getMapAwareUndergroundFloorRange(), 2);
    EXPECT_FALSE(c.isExtendedViewUI());
    EXPECT_EQ(c.getTileMaxElevation(), 24);
    EXPECT_EQ(c.getTileMaxThings(), 10);
    EXPECT_EQ(c.getTileTransparentFloorViewRange(), 2);
    EXPECT_FALSE(c.isDrawingInformationByWidget());
    EXPECT_TRUE(c.isForceNewWalkingFormula());
    EXPECT_FALSE(c.isAdjustCreatureInformationBasedCropSize());
    EXPECT_TRUE(c.isUseCropSizeForUIDraw());
    EXPECT_EQ(c.getShieldBlinkTicks(), 500);
    EXPECT_EQ(c.getVolatileSquareDuration(), 1000);
    EXPECT_DOUBLE_EQ(c.getCreatureDiagonalWalkSpeed(), 3.0);
    EXPECT_DOUBLE_EQ(c.getPlayerDiagonalWalkSpeed(), 3.0);
    EXPECT_EQ(c.getInvisibleTicksPerFrame(), 500);
    EXPECT_EQ(c.getItemTicksPerFrame(), 500);
    EXPECT_EQ(c.getEffectTicksPerFrame(), 75);
    EXPECT_EQ(c.getMissileTicksPerFrame(), 75);
    EXPECT_EQ(c.getAnimatedTextDuration(), 1000);
    EXPECT_EQ(c.getStaticDurationPerCharacter(), 60);
    EXPECT_EQ(c.getMinStaticTextDuration(), 3000);
    // The "FontText" getters give the text as configured, while the "Font" and "FontName" getters
    // speak of a loaded font, which exists only after loadFonts().
    EXPECT_EQ(c.getCreatureNameFontText(), "verdana-11px-rounded");
    EXPECT_EQ(c.getWidgetTextFontText(), "verdana-11px-antialised");
    EXPECT_EQ(c.getItemCountFontText(), "verdana-8px-rounded");
    EXPECT_EQ(c.getWidgetTextFont(), nullptr) << "no font before loadFonts";
    EXPECT_EQ(c.getWidgetTextFontName(), "");
}

// The values in this document differ from the built-in ones, so a key that was not applied fails
// its check. Keep that true when adding a key: a value equal to the default would prove nothing.
TEST_F(GameConfigTest, SetupDocumentSetsEveryKeyInDocumentOrder)
{
    // The layout matters as well: "font" appears both before and after "game", "sprite-size"
    // appears twice within "game", and "unknown-key" stands in the middle to show that it does not
    // stop the reading.
    writeWorkFile("data/setup.qxml", std::string(R"(font
  creature-text: "creature|1"
  widget: widget-font
game
  sprite-size: 64
  draw-typing: true
  typing-icon: "/icons/typing"
  map
    viewport: 10 7
    max-z: 12
    sea-floor: 6
    underground-floor: 8
    aware-underground-floor-range: 3
    extended-view-ui: true
    unknown-key: 1
  tile
    max-elevation: 30
    max-things: 12
    transparent-floor-view-range: 4
  creature
    draw-information-by-widget-beta: true
    force-new-walking-formula: false
    adjust-creature-information-based-crop-size: true
    use-crop-size-for-ui-draw: false
    shield-blink-ticks: 250
    volatile-square-duration: 900
    diagonal-walk-speed: 2.5
  player
    diagonal-walk-speed: 1.5
  render
    invisible-ticks-per-frame: 400
    item-ticks-per-frame: 300
    effect-ticks-per-frame: 50
    missile-ticks-per-frame: 60
    animated-text-duration: 800
    static-duration-per-character: 70
    min-static-text-duration: 2000
  sprite-size: 96
other
  sprite-size: 1
font
  item-count: count-font
)"));
    g_gameConfig.init();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logs(Fw::LogError).empty()) << logs(Fw::LogError).front();

    const GameConfig& c = g_gameConfig;
    // The document gives 64 first, then 96 after the nested blocks, then 1 under "other". The 96
    // wins.
    EXPECT_EQ(c.getSpriteSize(), 96) << "a repeated key takes its last value; other top-level nodes are ignored";
    EXPECT_TRUE(c.isDrawTyping());
    EXPECT_EQ(c.getTypingIcon(), "/icons/typing");
    EXPECT_EQ(c.getMapViewport(), Size(10, 7));
    EXPECT_EQ(c.getMapMaxZ(), 12);
    EXPECT_EQ(c.getMapSeaFloor(), 6);
    EXPECT_EQ(c.getMapUndergroundFloor(), 8);
    EXPECT_EQ(c.getMapAwareUndergroundFloorRange(), 3);
    EXPECT_TRUE(c.isExtendedViewUI());
    EXPECT_EQ(c.getTileMaxElevation(), 30);
    EXPECT_EQ(c.getTileMaxThings(), 12);
    EXPECT_EQ(c.getTileTransparentFloorViewRange(), 4);
    EXPECT_TRUE(c.isDrawingInformationByWidget());
    EXPECT_FALSE(c.isForceNewWalkingFormula());
    EXPECT_TRUE(c.isAdjustCreatureInformationBasedCropSize());
    EXPECT_FALSE(c.isUseCropSizeForUIDraw());
    EXPECT_EQ(c.getShieldBlinkTicks(), 250);
    EXPECT_EQ(c.getVolatileSquareDuration(), 900);
    // The creature and the player use the same key name; the section it stands in decides which
    // value is set.
    EXPECT_DOUBLE_EQ(c.getCreatureDiagonalWalkSpeed(), 2.5);
    EXPECT_DOUBLE_EQ(c.getPlayerDiagonalWalkSpeed(), 1.5);
    EXPECT_EQ(c.getInvisibleTicksPerFrame(), 400);
    EXPECT_EQ(c.getItemTicksPerFrame(), 300);
    EXPECT_EQ(c.getEffectTicksPerFrame(), 50);
    EXPECT_EQ(c.getMissileTicksPerFrame(), 60);
    EXPECT_EQ(c.getAnimatedTextDuration(), 800);
    EXPECT_EQ(c.getStaticDurationPerCharacter(), 70);
    EXPECT_EQ(c.getMinStaticTextDuration(), 2000);
    // The part after the bar is kept, since the text is split only when fonts are loaded.
    EXPECT_EQ(c.getCreatureNameFontText(), "creature|1") << "a font section before game is applied too";
    EXPECT_EQ(c.getWidgetTextFontText(), "widget-font");
    EXPECT_EQ(c.getItemCountFontText(), "count-font");
    // The document has no "animated-text" key, so the built-in font name remains.
    EXPECT_EQ(c.getAnimatedTextFontText(), "verdana-11px-rounded");
}

TEST_F(GameConfigTest, ReadingStopsAtTheFirstBadValue)
{
    // "deep" is not a number. The size and sea floor before it are kept, while the underground
    // floor and item ticks after it, in a later section as well, are never reached.
    writeWorkFile("data/setup.qxml", std::string("game\n  sprite-size: 64\n  map\n    sea-floor: 5\n    max-z: deep\n"
                                                 "    underground-floor: 9\n  render\n    item-ticks-per-frame: 1\n"));
    g_gameConfig.init();
    EXPECT_EQ(countLogs("Failed to read config qxml '/data/setup': ", Fw::LogError), 1);
    EXPECT_EQ(g_gameConfig.getSpriteSize(), 64);
    EXPECT_EQ(g_gameConfig.getMapSeaFloor(), 5);
    // The bad key itself keeps its built-in value.
    EXPECT_EQ(g_gameConfig.getMapMaxZ(), 15);
    EXPECT_EQ(g_gameConfig.getMapUndergroundFloor(), 2);
    EXPECT_EQ(g_gameConfig.getItemTicksPerFrame(), 500);

    // A boolean takes only "true" or "false".
    g_gameConfig = GameConfig();
    // The bad value now comes before the size, so the size stays at 32. The fresh config above is
    // needed for this, or the 64 of the first document would still be there.
    writeWorkFile("data/setup.qxml", std::string("game\n  draw-typing: yes\n  sprite-size: 64\n"));
    g_gameConfig.init();
    // The count covers the whole test: one error from each of the two documents.
    EXPECT_EQ(countLogs("Failed to read config qxml '/data/setup': ", Fw::LogError), 2);
    EXPECT_EQ(g_gameConfig.getSpriteSize(), 32);
}

// A number that is too large is treated differently from one that cannot be read: it is lowered to
// the limit with one log message, and the keys after it still apply.
TEST_F(GameConfigTest, DeepestFloorIsCappedAtFifteen)
{
    writeWorkFile("data/setup.qxml", std::string("game\n  map\n    max-z: 40\n    sea-floor: 9\n"));
    g_gameConfig.init();
    EXPECT_EQ(g_gameConfig.getMapMaxZ(), GameConfig::MaxMapMaxZ);
    EXPECT_EQ(g_gameConfig.getMapSeaFloor(), 9) << "reading goes on";
    EXPECT_EQ(countLogs("max-z 40"), 1);
}

TEST_F(GameConfigTest, ConfigIniFontsWinOverTheSetup)
{
    // Three cases between the two files: "widget" is in both, "static-text" only in the setup and
    // "item-count" only in "config.ini".
    writeWorkFile("data/setup.qxml", std::string("font\n  widget: setup-widget\n  static-text: setup-static\n"));
    writeWorkFile("config.ini", std::string("[font]\nwidget = ini-widget\nitem-count = ini-count\n"));
    // The overrides are loaded before init(), so they are in place when it runs.
    g_configs.loadPublicConfig("/config.ini");
    g_gameConfig.init();
    EXPECT_EQ(g_gameConfig.getWidgetTextFontText(), "ini-widget");
    EXPECT_EQ(g_gameConfig.getItemCountFontText(), "ini-count");
    EXPECT_EQ(g_gameConfig.getStaticTextFontText(), "setup-static") << "an empty override changes nothing";
}

TEST_F(GameConfigTest, FontDescriptorsLoadTrueTypeFonts)
{
    const std::filesystem::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font comes from a system package, so a machine without it skips the test instead of
    // failing it. TearDown() still runs after a skip.
    if (!std::filesystem::exists(dejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // copy_file() does not create folders, so the target folder has to exist first.
    std::filesystem::create_directories(m_root / "work/fonts");
    std::filesystem::copy_file(dejaVu, m_root / "work/fonts/DejaVuSans.ttf");
    TTFLoader::init();
    // Starts with no fonts at all, so DejaVuSans_10 is the first one loaded; it is also the font
    // expected to stand in further down.
    g_fonts.clearFonts();

    const std::string plain = g_fonts.loadTTFFont("/fonts/DejaVuSans.ttf", 10);
    // The name is made from the file name without its extension and the size. The setup below
    // refers to it, hence the ASSERT.
    ASSERT_EQ(plain, "DejaVuSans_10");

    // A descriptor reads path, size, stroke and colour, split by bars. The lines cover a full one,
    // one with a bad stroke and colour, one with size 0, the name of a font already loaded, and a
    // path alone.
    writeWorkFile("data/setup.qxml", std::string(R"(font
  creature-text: "/fonts/DejaVuSans.ttf|12|2|#ff0000"
  animated-text: "/fonts/DejaVuSans.ttf|14|-3|nocolour"
  static-text: "/fonts/DejaVuSans.ttf|0"
  widget: DejaVuSans_10
  item-count: "/fonts/DejaVuSans.ttf"
)"));
    g_gameConfig.init();
    // init() only stores the texts. loadFonts() turns descriptors into fonts, so it must come
    // after init() and after TTFLoader::init().
    g_gameConfig.loadFonts();

    // The name holds size 12, stroke 2 and the colour with its alpha: "#ff0000" has none, so it
    // becomes ff0000ff.
    EXPECT_EQ(g_gameConfig.getCreatureNameFontName(), "DejaVuSans_12_s2_ff0000ff");
    // With no stroke and the default colour the name has no suffix, just like the plain font above
    // but with size 14.
    EXPECT_EQ(g_gameConfig.getAnimatedTextFontName(), "DejaVuSans_14")
        << "a negative stroke is 0; an unreadable colour keeps black";
    EXPECT_EQ(g_gameConfig.getStaticTextFontText(), "/fonts/DejaVuSans.ttf|0") << "size 0 leaves the name";
    // Since no font is made from it, the whole text is looked up as a font name, which fails and
    // logs once.
    EXPECT_EQ(countLogs("Font '/fonts/DejaVuSans.ttf|0' not found", Fw::LogError), 1);
    EXPECT_EQ(g_gameConfig.getStaticTextFontName(), "DejaVuSans_10") << "the default font stands in";
    EXPECT_EQ(g_gameConfig.getWidgetTextFontName(), "DejaVuSans_10");
    EXPECT_EQ(g_gameConfig.getItemCountFontText(), "/fonts/DejaVuSans.ttf") << "no size field: left as written";
    // The widget font doubles as the font manager's default for widgets.
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), g_gameConfig.getWidgetTextFont());
    EXPECT_EQ(eval<std::string>("g_gameConfig.getCreatureNameFontName()"), "DejaVuSans_12_s2_ff0000ff");

    // Makes the config let go of its fonts before TearDown() clears the font manager.
    g_gameConfig.terminate();
    EXPECT_EQ(g_gameConfig.getWidgetTextFont(), nullptr);
}

TEST_F(GameConfigTest, ScriptTable)
{
    // Only three values are set, so the script calls below see both values from the file and
    // built-in ones.
    writeWorkFile("data/setup.qxml", std::string("game\n  sprite-size: 64\n  map\n    extended-view-ui: true\n"
                                                 "  creature\n    shield-blink-ticks: 321\n"));
    g_gameConfig.init();
    EXPECT_EQ(eval<int>("g_gameConfig.getSpriteSize()"), 64);
    EXPECT_TRUE(eval<bool>("g_gameConfig.isExtendedViewUI()"));
    EXPECT_EQ(eval<int>("g_gameConfig.getShieldBlinkTicks()"), 321);
    EXPECT_FALSE(eval<bool>("g_gameConfig.isDrawingInformationByWidget()"));
    EXPECT_FALSE(eval<bool>("g_gameConfig.isAdjustCreatureInformationBasedCropSize()"));
    EXPECT_TRUE(eval<bool>("g_gameConfig.isUseCropSizeForUIDraw()"));
    // loadFonts() was not called, so there is no font and the name is empty.
    EXPECT_EQ(eval<std::string>("g_gameConfig.getWidgetTextFontName()"), "");
    // The script changes the same global object that the next line reads from C++.
    run("g_gameConfig.setLastSupportedVersion(1100)");
    EXPECT_EQ(g_gameConfig.getLastSupportedVersion(), 1100);
}

// Shares the base fixture but none of the config and font resets of GameConfigTest.
class GameVersionTest : public GameDataTest
{
};

// A protocol version is accepted from 740 up to the last supported one, both included. Raising
// that limit from 740 to 1100 is what makes higher versions valid.
TEST_F(GameVersionTest, VersionsAreCheckedAgainstTheLastSupportedOne)
{
    g_gameConfig.setLastSupportedVersion(740);
    EXPECT_NO_THROW(g_game.setProtocolVersion(740));
    EXPECT_THROW(g_game.setProtocolVersion(760), stdext::exception);
    g_gameConfig.setLastSupportedVersion(1100);
    g_game.setProtocolVersion(1100);
    EXPECT_EQ(g_game.getProtocolVersion(), 1100);

    struct Case
    {
        uint16_t version;
        const char* error;
    };
    // The two values lie just outside the range of 740 to 1100.
    for (const Case& c :
         {Case{739, "Protocol version 739 not supported"}, Case{1101, "Protocol version 1101 not supported"}}) {
        try {
            g_game.setProtocolVersion(c.version);
            // Reached only when the call did not throw.
            ADD_FAILURE() << c.version << " accepted";
        } catch (const stdext::exception& e) {
            // what() returns a C string, so the characters are compared, not the pointers.
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(g_game.getProtocolVersion(), 1100) << "a refused value changes nothing";
    }
    // Zero is accepted although it lies below 740.
    g_game.setProtocolVersion(0);
    EXPECT_EQ(g_game.getProtocolVersion(), 0);

    try {
        // The client version has its own check and its own message.
        g_game.setClientVersion(2000);
        ADD_FAILURE();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Client version 2000 not supported");
    }
}

TEST_F(GameVersionTest, ANewClientVersionClearsEveryFeature)
{
    // The script functions write each change into one list, so the test can check the order of the
    // calls as well as their number.
    run(R"(
        events = {}
        function g_game.onClientVersionChange(v) table.insert(events, 'client ' .. v) end
        function g_game.onProtocolVersionChange(v) table.insert(events, 'protocol ' .. v) end
    )");
    std::vector<uint16_t> rebuilt;
    // The builder refers to a local vector, so it must not stay installed after this test ends.
    Game::setMessageModesBuilder([&](uint16_t version) { rebuilt.push_back(version); });

    g_game.setClientVersion(860);
    // 0 and 137 are the two ends of the valid range, with 18 in between.
    for (size_t f : {0, 18, 137})
        g_game.enableFeature(f);
    g_game.setClientVersion(860);
    EXPECT_TRUE(g_game.getFeature(18)) << "the same version keeps the features";
    g_game.setClientVersion(1000);
    for (size_t f = 0; f < Game::FeatureCount; ++f)
        EXPECT_FALSE(g_game.getFeature(f)) << f;
    // Set twice on purpose: the second call changes nothing and must cause neither an event nor a
    // rebuild.
    g_game.setProtocolVersion(1000);
    g_game.setProtocolVersion(1000);

    // Five calls leave three events, because repeating a version is silent.
    EXPECT_EQ(eval<std::string>("table.concat(events, ',')"), "client 860,client 1000,protocol 1000");
    EXPECT_EQ(rebuilt, std::vector<uint16_t>{1000}) << "the message modes follow each new protocol version";
    // The builder is global: the session's own one goes back.
    Game::setMessageModesBuilder(&ProtocolGame::buildMessageModesMap);
}

TEST_F(GameVersionTest, ScriptFunctions)
{
    EXPECT_EQ(eval<int>("g_game.getOs()"), 11);
    run("g_game.setCustomOs(20)");
    EXPECT_EQ(g_game.getOs(), 20);
    // Zero removes the custom value, so the built-in 11 returns.
    run("g_game.setCustomOs(0)");
    EXPECT_EQ(g_game.getOs(), 11);

    // The two versions are independent: setting the protocol version leaves the client version at
    // 1000.
    run("g_game.setClientVersion(1000) g_game.setProtocolVersion(1100)");
    EXPECT_EQ(eval<int>("g_game.getClientVersion()"), 1000);
    EXPECT_EQ(eval<int>("g_game.getProtocolVersion()"), 1100);
    EXPECT_FALSE(eval<bool>("g_game.isUsingProtobuf()"));

    run("g_game.enableFeature(137) g_game.setFeature(5, true) g_game.enableFeature(6) g_game.disableFeature(6)");
    EXPECT_TRUE(eval<bool>("g_game.getFeature(137)"));
    EXPECT_TRUE(eval<bool>("g_game.getFeature(5)"));
    EXPECT_FALSE(eval<bool>("g_game.getFeature(6)"));
    // The extra parentheses keep only the first result of pcall, the success flag, and drop the
    // error message that follows it.
    EXPECT_FALSE(eval<bool>("(pcall(g_game.enableFeature, 138))")) << "a script error";
    EXPECT_FALSE(eval<bool>("(pcall(g_game.setClientVersion, 739))"));
    // The refused 739 left the earlier version in place.
    EXPECT_EQ(g_game.getClientVersion(), 1000);
}

TEST_F(GameVersionTest, ProtobufAssetsFromVersion1281UnlessFeature100)
{
    // The limit must be raised first, or version 1281 would be refused.
    g_gameConfig.setLastSupportedVersion(1412);
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_game.isUsingProtobuf());
    g_game.enableFeature(100);
    EXPECT_FALSE(g_game.isUsingProtobuf());
    // Feature 100 is taken off again, so that the version alone explains the last result.
    g_game.disableFeature(100);
    g_game.setProtocolVersion(1280);
    EXPECT_FALSE(g_game.isUsingProtobuf());
}

} // namespace
