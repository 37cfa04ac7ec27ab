// Damaged or extreme files read through the script functions end in a clear result
// or error, never a crash: a settings file chaining tens of thousands of variables,
// and font descriptions whose numbers are at the ends of the 32-bit range.
#include <string>

#include "bindings/bindingstest.h"
#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

class DamagedFiles : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        g_resources.terminate();
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
        g_fonts.clearFonts();
    }
    void TearDown() override
    {
        g_configs.unload("/chain.qxml");
        g_fonts.clearFonts();
        g_textures.clearCache();
        g_resources.terminate();
        BindingsTest::TearDown();
    }

    testsupport::TempDir m_root;
};

TEST_F(DamagedFiles, SettingsWithALongVariableChainLoad)
{
    // Back to front: the value's reference walks all 50,000 links.
    std::string text;
    for (int i = 50000; i >= 1; --i)
        text += "&v" + std::to_string(i) + ": $v" + std::to_string(i - 1) + "\n";
    text += "&v0: end\nx: $v50000\n";
    testsupport::writeFile(m_root / "chain.qxml", text);

    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogFatal); // one "Undefined" line per link
    run("chain = g_configs.load('/chain.qxml')");
    g_logger.setLevel(level);
    EXPECT_EQ(eval<std::string>("chain:getValue('x')"), "end");
}

TEST_F(DamagedFiles, FontDescriptionsWithExtremeNumbersAreRefused)
{
    Image sheet(Size(16, 10), 4);
    sheet.savePNG("/glyphs.png");
    const std::string head = "Font\n  name: x\n  texture: glyphs\n";
    for (const char* lines : {"  height: 12\n  glyph-size: 2147483647 2147483647\n",
                              "  height: -2147483648\n  glyph-size: 8 10\n",
                              "  height: 12\n  glyph-size: 8 10\n  space-width: 2147483647\n",
                              "  height: 12\n  glyph-size: 8 10\n  fixed-glyph-width: -2147483648\n"}) {
        testsupport::writeFile(m_root / "x.qxfont", head + lines);
        EXPECT_FALSE(eval<bool>("g_fonts.importFont('/x.qxfont')")) << lines;
        EXPECT_FALSE(eval<bool>("g_fonts.fontExists('x')")) << lines;
    }
    testsupport::writeFile(m_root / "x.qxfont", head + "  height: 12\n  glyph-size: 8 10\n");
    EXPECT_TRUE(eval<bool>("g_fonts.importFont('/x.qxfont')"));
}
