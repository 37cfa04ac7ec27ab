#include "gamefiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

DatRecord plainRecord(Bytes attributes, std::vector<uint32_t> sprites, uint8_t width, uint8_t height,
                      uint8_t patternX)
{
    DatRecord record;
    record.attributes = std::move(attributes);
    DatGroup& group = record.groups.front();
    group.width = width;
    group.height = height;
    group.exactSize = static_cast<uint8_t>(32 * std::max(width, height));
    group.patternX = patternX;
    group.sprites = std::move(sprites);
    return record;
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

SpriteCanvas& SpriteCanvas::fill(int x, int y, int w, int h, Rgba colour)
{
    for (int py = std::max(y, 0); py < std::min(y + h, Size); ++py)
        for (int px = std::max(x, 0); px < std::min(x + w, Size); ++px)
            m_pixels[static_cast<size_t>(py * Size + px)] = colour;
    return *this;
}

SpriteCanvas& SpriteCanvas::speckle(int step, int offset, Rgba colour)
{
    for (int i = std::max(offset, 0); step > 0 && i < Size * Size; i += step)
        m_pixels[static_cast<size_t>(i)] = colour;
    return *this;
}

SprSprite SpriteCanvas::sprite() const
{
    SprSprite out;
    size_t i = 0;
    const size_t count = m_pixels.size();
    while (i < count) {
        SprRun run;
        while (i < count && m_pixels[i][3] == 0) {
            ++run.transparent;
            ++i;
        }
        while (i < count && m_pixels[i][3] != 0)
            run.colored.push_back(m_pixels[i++]);
        if (run.colored.empty())
            break; // the rest is transparent: no run needed
        out.runs.push_back(std::move(run));
    }
    return out;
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

} // namespace gamedata
