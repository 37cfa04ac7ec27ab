/*
 * Builds PNG images and CWM archives in memory and surrounds each game test with a fresh client
 * state. A test writes its bytes below the "work" directory, which SetUp adds to the search path,
 * and then drives the global managers directly or through Lua. Those globals outlive a test, so
 * TearDown has to undo what SetUp and the test body changed before the base fixture closes.
 */
#include "game/gamedata.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <png.h>

#include "core/resourcemanager.h"
#include "game/things/assetdir.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spritemanager.h"
#include "game/things/thingtypemanager.h"

namespace gamedata {

// The pixels must hold width * height * 4 bytes, top row first: 24 bytes for a 2 by 3 image.
Bytes encodePng(int width, int height, const Bytes& rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes result;
    // libpng reports an error by jumping back to this point, so its structures are released here
    // before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encoding failed");
    }
    png_set_write_fn(
        png, &result,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return result;
}

// The header and the whole entry table come first, then the data in the same order.
Bytes writeCwm(uint16_t spriteCount, const std::vector<CwmEntry>& entries, uint8_t version)
{
    Writer out;
    out.u8(version);
    out.u16(spriteCount);
    out.u32(static_cast<uint32_t>(entries.size()));
    // Offsets count from the start of the data block, not of the file: entries of 10 and 4 bytes
    // get offsets 0 and 10.
    uint32_t offset = 0;
    for (const auto& entry : entries) {
        out.u32(offset);
        out.u32(static_cast<uint32_t>(entry.data.size()));
        out.str(entry.name);
        offset += static_cast<uint32_t>(entry.data.size());
    }
    for (const auto& entry : entries)
        out.raw(entry.data);
    return out.bytes;
}

} // namespace gamedata

void GameDataTest::SetUp()
{
    VirtualFileSystemTest::SetUp();
    std::filesystem::create_directories(m_root / "work");
    ASSERT_TRUE(g_resources.addSearchPath(m_root.dir() + "work"));
    g_lua.init();
    Client::registerLuaFunctions();
    g_things.init();
    g_gameConfig.setLastSupportedVersion(1100);
    // Marked last, so messages logged during the setup do not count in a test.
    m_log.mark();
}

void GameDataTest::TearDown()
{
    g_sprites.unload();
    // The races outlive terminate: a test that loaded static data leaves none.
    if (!g_things.getRaces().empty()) {
        // Loading an empty set replaces the races. It needs the mounted work directory and a
        // running g_things, so it comes before terminate.
        assetdir::Directory none;
        none.withStaticData = true;
        none.write(m_root / "work" / "no-races");
        EXPECT_TRUE(g_things.loadStaticData("/no-races/"));
    }
    g_things.terminate();
    g_game.setClientVersion(0);
    g_game.setProtocolVersion(0);
    for (size_t feature = 0; feature < Game::FeatureCount; ++feature)
        g_game.disableFeature(feature);
    g_gameConfig = GameConfig();
    g_lua.terminate();
    VirtualFileSystemTest::TearDown();
}

void GameDataTest::writeWorkFile(const std::string& name, const gamedata::Bytes& bytes) const
{
    testsupport::writeFile(m_root / "work" / name,
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void GameDataTest::writeWorkFile(const std::string& name, const std::string& text) const
{
    testsupport::writeFile(m_root / "work" / name, text);
}

// Returns the call's status and leaves the results of the chunk on the Lua stack, where eval pops
// its value.
int GameDataTest::run(const std::string& code)
{
    g_lua.loadBuffer(code, "=test");
    return g_lua.protectedCall(0, -1);
}
