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

void writeDatRecord(Writer& out, const DatRecord& record, bool creature, const DatFormat& format)
{
    out.raw(record.attributes);
    if (!record.terminate)
        return;
    out.u8(255);
    const bool groupTypes = creature && format.frameGroups;
    if (groupTypes)
        out.u8(static_cast<uint32_t>(record.groups.size()));
    for (const auto& group : record.groups) {
        if (groupTypes)
            out.u8(group.type);
        out.u8(group.width);
        out.u8(group.height);
        if (group.width > 1 || group.height > 1)
            out.u8(group.exactSize);
        out.u8(group.layers);
        out.u8(group.patternX);
        out.u8(group.patternY);
        if (format.clientVersion >= 755)
            out.u8(group.patternZ);
        out.u8(group.phases);
        if (group.phases > 1 && format.animations) {
            out.u8(group.animation.synchronised);
            out.u32(group.animation.loopCount);
            out.u8(static_cast<uint8_t>(group.animation.startPhase));
            for (uint32_t p = 0; p < group.phases; ++p) {
                const auto& durations = group.animation.durations;
                const auto pair = p < durations.size() ? durations[p] : std::make_pair(100u, 100u);
                out.u32(pair.first);
                out.u32(pair.second);
            }
        }
        const uint64_t count = std::min(group.spriteCount(format.clientVersion), group.writtenSprites);
        for (uint64_t s = 0; s < count; ++s) {
            const uint32_t id = s < group.sprites.size() ? group.sprites[s] : static_cast<uint32_t>(s + 1);
            if (format.wideSpriteIds)
                out.u32(id);
            else
                out.u16(id);
        }
    }
}

Bytes writeDat(uint32_t signature, const uint16_t (&highestIds)[4], const std::vector<DatRecord>& records,
               const DatFormat& format)
{
    Writer out;
    out.u32(signature);
    for (const uint16_t id : highestIds)
        out.u16(id);
    size_t next = 0;
    for (int category = 0; category < 4; ++category) {
        const int first = category == 0 ? 100 : 1;
        for (int id = first; id <= highestIds[category]; ++id) {
            const DatRecord record = next < records.size() ? records[next] : DatRecord{};
            ++next;
            writeDatRecord(out, record, category == 1, format);
        }
    }
    return out.bytes;
}

Bytes writeSpr(uint32_t signature, const std::vector<SprSprite>& sprites, bool wideCount, bool alpha,
               std::optional<uint32_t> claimedCount)
{
    Writer out;
    out.u32(signature);
    const uint32_t count = claimedCount.value_or(static_cast<uint32_t>(sprites.size()));
    if (wideCount)
        out.u32(count);
    else
        out.u16(count);
    const size_t tableStart = out.bytes.size();
    out.bytes.resize(tableStart + sprites.size() * 4, 0);
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i].empty)
            continue;
        const auto address = static_cast<uint32_t>(out.bytes.size());
        std::memcpy(&out.bytes[tableStart + i * 4], &address, 4);
        Writer pixels;
        for (const auto& run : sprites[i].runs) {
            pixels.u16(run.transparent);
            pixels.u16(run.claimedColored.value_or(static_cast<uint16_t>(run.colored.size())));
            for (const auto& rgba : run.colored) {
                pixels.u8(rgba[0]);
                pixels.u8(rgba[1]);
                pixels.u8(rgba[2]);
                if (alpha)
                    pixels.u8(rgba[3]);
            }
        }
        out.u8(0xFF);
        out.u8(0x00);
        out.u8(0xFF); // colour key
        out.u16(static_cast<uint32_t>(pixels.bytes.size()));
        out.raw(pixels.bytes);
    }
    return out.bytes;
}

Bytes encodePng(int width, int height, const Bytes& rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes result;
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

Bytes writeCwm(uint16_t spriteCount, const std::vector<CwmEntry>& entries, uint8_t version)
{
    Writer out;
    out.u8(version);
    out.u16(spriteCount);
    out.u32(static_cast<uint32_t>(entries.size()));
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
    m_log.mark();
}

void GameDataTest::TearDown()
{
    g_sprites.unload();
    // The races outlive terminate: a test that loaded static data leaves none.
    if (!g_things.getRaces().empty()) {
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

int GameDataTest::run(const std::string& code)
{
    g_lua.loadBuffer(code, "=test");
    return g_lua.protectedCall(0, -1);
}
