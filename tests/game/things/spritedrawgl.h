#pragma once
// The fixture of the tests that draw thing types for real (Mesa's software renderer
// through EGL without a display): a scratch virtual file system on the search path
// for the generated sprite sheets, the game at protocol 1300, the thing types
// initialised, a light pool to draw with and a square frame buffer of Side pixels
// to draw into. TearDown undoes all of it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "assetdir.h"
#include "core/resourcemanager.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/glcontext.h"
#include "graphics/graphics.h"

namespace spritedrawgl {

// A virtual file system test's set-up and tear-down, for use inside a GL fixture.
struct ScratchFileSystem : testsupport::VirtualFileSystemTest
{
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
    std::filesystem::path root() const { return m_root.path(); }
};

template<int SidePixels>
class SpriteDrawGLTest : public gltest::GLTest
{
protected:
    static constexpr int Side = SidePixels;

    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        m_files.up();
        ASSERT_TRUE(g_resources.addSearchPath(m_files.root().generic_string()));
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setProtocolVersion(1300);
        g_things.init();
        g_graphics.setViewportSize(Size(Side, Side));
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        m_target = makeTarget(Size(Side, Side));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            g_drawPools.terminate();
            g_spriteAppearances.unload();
            g_things.terminate();
            g_game.setProtocolVersion(0);
            g_gameConfig = GameConfig();
            g_fonts.clearFonts();
            m_files.down();
        }
        GLTest::TearDown();
    }

    // A generated sheet of sprites first..last (see assetdir::sheetFor), written to
    // the scratch tree and added to the sprite appearances.
    void addSheet(const std::string& file, int first, int last, int layout, int inset = 0)
    {
        const auto bytes = assetdir::sheetFor(first, layout, inset);
        testsupport::writeFile(m_files.root() / file,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(first, last, layout, file));
        g_spriteAppearances.setPath("/");
    }

    // Puts a type in the thing-type table, growing it where needed.
    static void install(const ThingTypePtr& type)
    {
        auto& list = g_things.getThingTypes(type->getCategory());
        if (list.size() <= type->getId())
            list.resize(type->getId() + 1u, g_things.getNullThingType());
        list[type->getId()] = type;
    }

    ScratchFileSystem m_files;
    FrameBufferPtr m_target;
};

} // namespace spritedrawgl
