// The start-up values read from "config.ini".
#include <gtest/gtest.h>

#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/startupconfig.h"
#include "support/tempdir.h"

using testsupport::lastLogLine;
using testsupport::writeFile;

namespace {

// One row of the table: the text handed to apply and the three sizes expected afterwards. Each row
// states all three, so a key that changed a neighbouring value by mistake would show up too.
struct IniCase
{
    const char* name;
    const char* text;
    int maxAtlas;
    int mapAtlas;
    int foregroundAtlas;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IniCase. Without it a failing row would be printed as the raw bytes of the struct instead of its
// name.
void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupConfigTable : public ::testing::TestWithParam<IniCase>
{
};

TEST_P(StartupConfigTable, AppliesAtlasSizes)
{
    const IniCase& c = GetParam();
    // A fresh object for each row, so a size the text does not set must come out as the built-in
    // default: 8192, 0 or 2048.
    StartupConfig config;
    config.apply(c.text);
    EXPECT_EQ(config.maxAtlasSize, c.maxAtlas);
    EXPECT_EQ(config.mapAtlasSize, c.mapAtlas);
    EXPECT_EQ(config.foregroundAtlasSize, c.foregroundAtlas);
}

// Out-of-range numbers are clamped, not wrapped. The maximum stays within 2048 to 65535, so 1024
// and -5 both give 2048 and 100000 gives 65535; the map size stays within -32768 to 32767. The
// foreground size has no such floor, as 512 passes. Prefixes choose the base: 0x1000 and octal
// 010000 are both 4096. A value without a leading number leaves the default. The lambda turns the
// row names into test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ini, StartupConfigTable,
    ::testing::Values(
        IniCase{"Empty", "", 8192, 0, 2048},
        IniCase{"OtherKeysOnly", "[graphics]\nvsync = 1\n", 8192, 0, 2048},
        IniCase{"MaxBelowFloor", "[graphics]\nmaxAtlasSize = 1024\n", 2048, 0, 2048},
        IniCase{"MaxAboveFloor", "[graphics]\nmaxAtlasSize = 4096\n", 4096, 0, 2048},
        IniCase{"MaxNegative", "[graphics]\nmaxAtlasSize = -5\n", 2048, 0, 2048},
        IniCase{"MaxPast16Bits", "[graphics]\nmaxAtlasSize = 100000\n", 65535, 0, 2048},
        IniCase{"MaxHex", "[graphics]\nmaxAtlasSize = 0x1000\n", 4096, 0, 2048},
        IniCase{"MaxOctal", "[graphics]\nmaxAtlasSize = 010000\n", 4096, 0, 2048},
        IniCase{"MaxNoNumber", "[graphics]\nmaxAtlasSize = big\n", 8192, 0, 2048},
        IniCase{"MaxLeadingNumber", "[graphics]\nmaxAtlasSize = 4096px\n", 4096, 0, 2048},
        IniCase{"MaxInlineComment", "[graphics]\nmaxAtlasSize = 4096 ; larger\n", 4096, 0, 2048},
        IniCase{"MapNoAtlas", "[graphics]\nmapAtlasSize = -1\n", 8192, -1, 2048},
        IniCase{"MapZero", "[graphics]\nmapAtlasSize = 0\n", 8192, 0, 2048},
        IniCase{"MapHexUpper", "[graphics]\nmapAtlasSize = 0X800\n", 8192, 2048, 2048},
        IniCase{"MapPast16Bits", "[graphics]\nmapAtlasSize = 40000\n", 8192, 32767, 2048},
        IniCase{"MapBelow16Bits", "[graphics]\nmapAtlasSize = -40000\n", 8192, -32768, 2048},
        IniCase{"MapHugeNumber", "[graphics]\nmapAtlasSize = 99999999999999999999999\n", 8192, 32767, 2048},
        IniCase{"ForegroundNoLimit", "[graphics]\nforegroundAtlasSize = 512\n", 8192, 0, 512},
        IniCase{"UpperCaseNames", "[GRAPHICS]\nMAXATLASSIZE = 4096\nMapAtlasSize = 1024\n", 4096, 1024, 2048},
        IniCase{"ColonSeparator", "[graphics]\nforegroundAtlasSize: 1024\n", 8192, 0, 1024},
        IniCase{"WrongSection", "[font]\nmaxAtlasSize = 4096\n[other]\nmapAtlasSize = 7\n", 8192, 0, 2048},
        IniCase{"OutsideAnySection", "maxAtlasSize = 4096\n", 8192, 0, 2048},
        IniCase{"RepeatedKeyFirstCounts", "[graphics]\nmaxAtlasSize = 4096\nmaxAtlasSize = 16384\n", 4096, 0, 2048},
        IniCase{"MalformedFirstLine", "this is not ini\n[graphics]\nmaxAtlasSize = 4096\n", 4096, 0, 2048},
        IniCase{"MalformedLinesAround",
                "[graphics]\nmapAtlasSize = 256\n[broken\nnonsense\nforegroundAtlasSize = 128\n", 8192, 256, 128}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(StartupConfig, ReportsTheFirstMalformedLine)
{
    StartupConfig config;
    EXPECT_EQ(config.apply("[graphics]\nmaxAtlasSize = 4096\n"), 0);
    EXPECT_EQ(config.apply("[graphics]\n\ngarbage\nmore garbage\n"), 3);
    EXPECT_EQ(config.maxAtlasSize, 4096); // absent keys keep the values reached before
}

TEST(StartupConfig, ReadsEachFontName)
{
    StartupConfig config;
    // Section and key names match in either case, and the item-count line shows that an inline
    // comment and the space before it are cut from the value.
    config.apply("[FONT]\n"
                 "Widget = verdana-11px\n"
                 "static-text = sans-bold-16px\n"
                 "ANIMATED-TEXT = gothic-12px\n"
                 "creature-text = terminus-14px\n"
                 "item-count = small-9px ; inline comment\n");
    EXPECT_EQ(config.font(StartupConfig::WidgetFont), "verdana-11px");
    EXPECT_EQ(config.font(StartupConfig::StaticTextFont), "sans-bold-16px");
    EXPECT_EQ(config.font(StartupConfig::AnimatedTextFont), "gothic-12px");
    EXPECT_EQ(config.font(StartupConfig::CreatureTextFont), "terminus-14px");
    EXPECT_EQ(config.font(StartupConfig::ItemCountFont), "small-9px");
    // Fatal on purpose, because the next line dereferences the pointer; an unknown key such as
    // "title" gives nullptr.
    ASSERT_TRUE(config.fontByKey("item-count"));
    EXPECT_EQ(*config.fontByKey("item-count"), "small-9px");
    EXPECT_EQ(config.fontByKey("title"), nullptr);

    // An absent key keeps its name; a key given empty empties it.
    config.apply("[font]\nwidget =\n");
    EXPECT_EQ(config.font(StartupConfig::WidgetFont), "");
    EXPECT_EQ(config.font(StartupConfig::StaticTextFont), "sans-bold-16px");
}

// Each test writes its config.ini, or leaves it out, before calling mountWorkDir, then loads the
// file through ConfigManager instead of handing text to apply.
class LoadPublicConfigTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // discoverWorkDir is asked for the directory holding init.lua, so an empty file of that
        // name is enough to make "work" the match.
        writeFile(m_root / "work/init.lua", "");
    }

    void mountWorkDir() { ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {(m_root / "work").generic_string() + "/"})); }

    ConfigManager m_configs;
};

TEST_F(LoadPublicConfigTest, ReadsTheFileFromTheWorkDirectory)
{
    // 0x4000 is 16384. The foreground size is absent and so stays 2048, and keys are accepted
    // without spaces around the equals sign.
    writeFile(m_root / "work/config.ini",
              "; client start-up values\n[graphics]\nmaxAtlasSize=0x4000\nmapAtlasSize=-1\n[font]\ncreature-text=x\n");
    mountWorkDir();
    m_configs.loadPublicConfig("config.ini");
    EXPECT_EQ(m_configs.getMaxAtlasSize(), 16384);
    EXPECT_EQ(m_configs.getMapAtlasSize(), -1);
    EXPECT_EQ(m_configs.getForegroundAtlasSize(), 2048);
    EXPECT_EQ(m_configs.getStartupConfig().font(StartupConfig::CreatureTextFont), "x");
}

TEST_F(LoadPublicConfigTest, MissingFileKeepsTheDefaults)
{
    mountWorkDir();
    m_configs.loadPublicConfig("config.ini");
    EXPECT_TRUE(lastLogLine().starts_with("Failed to parse public config 'config.ini': unable to open file"))
        << lastLogLine();
    EXPECT_EQ(m_configs.getMaxAtlasSize(), 8192);
    EXPECT_EQ(m_configs.getMapAtlasSize(), 0);
    EXPECT_EQ(m_configs.getForegroundAtlasSize(), 2048);
}

TEST_F(LoadPublicConfigTest, BinaryJunkIsReadAsMalformedLines)
{
    // The explicit length of 8 keeps the zero byte and the two letters after it; built from the
    // literal alone, the string would end at the zero. The valid section follows that byte, so its
    // 4096 must not be seen.
    writeFile(m_root / "work/config.ini", std::string("\x01\xff\xfe[\n\0zz", 8) + "\n[graphics]\nmaxAtlasSize=4096\n");
    mountWorkDir();
    m_configs.loadPublicConfig("config.ini");
    // The text stops at the embedded zero byte: nothing after it counts.
    EXPECT_EQ(m_configs.getMaxAtlasSize(), 8192);
}

} // namespace
