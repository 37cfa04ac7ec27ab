// g_fonts as scripts see it: imports answer booleans, failures raise no script
// error, and the registry answers by name.
#include <filesystem>

#include "bindings/bindingstest.h"
#include "core/resourcemanager.h"
#include "graphics/fontmanager.h"
#include "graphics/texturemanager.h"
#include "graphics/ttfloader.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

// Files a test writes under m_root are reachable from scripts by root paths, so m_root /
// "a.qxfont" is "/a.qxfont".
class FontsTable : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        g_resources.terminate();
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        TTFLoader::init();
        g_fonts.clearFonts();
    }
    void TearDown() override
    {
        // Fonts and cached textures go first, while the resource system is still up.
        g_fonts.clearFonts();
        g_textures.clearCache();
        g_resources.terminate();
        BindingsTest::TearDown();
    }

    // Destroyed with the fixture, after TearDown, so the directory outlives the search path that
    // points to it.
    testsupport::TempDir m_root;
};

TEST_F(FontsTable, ImportsAnswerAndTheRegistryFindsThem)
{
    // No image file is written: with "texture: none" the description alone is enough for the
    // import.
    testsupport::writeFile(m_root / "a.qxfont", "Font\n  name: a\n  texture: none\n  height: 12\n  glyph-size: 8 10\n");
    EXPECT_TRUE(eval<bool>("g_fonts.importFont('/a')"));
    EXPECT_TRUE(eval<bool>("g_fonts.fontExists('a', 'surplus')"));
    EXPECT_FALSE(eval<bool>("g_fonts.fontExists('b')"));
    // A script error would throw out of eval, so these also check that a missing file gives plain
    // false.
    EXPECT_FALSE(eval<bool>("g_fonts.importFont('/missing')"));
    EXPECT_FALSE(eval<bool>("g_fonts.importFontWithSize('/missing.ttf', 14)"));

    const fs::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Machines without this system font skip the successful TrueType import.
    if (fs::exists(dejaVu)) {
        fs::copy_file(dejaVu, m_root / "DejaVuSans.ttf");
        EXPECT_TRUE(eval<bool>("g_fonts.importFontWithSize('/DejaVuSans.ttf', 14)"));
        // The registered name joins file stem and size: DejaVuSans.ttf at 14 becomes
        // DejaVuSans_14.
        EXPECT_TRUE(eval<bool>("g_fonts.fontExists('DejaVuSans_14')"));
    }

    run("g_fonts.clearFonts()");
    EXPECT_FALSE(eval<bool>("g_fonts.fontExists('a')"));
    EXPECT_FALSE(g_fonts.getDefaultFont());
}
