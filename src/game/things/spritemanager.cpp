/*
 * Finds a sprite file by name, keeps it open in a snapshot and decodes single sprites from it on
 * request. loadSpr picks the format; that format's loader opens streams through makeStreams, reads
 * the header and publishes the finished LoadedFile with one atomic store. readSpriteImage takes
 * the snapshot, claims a slot and passes its stream to the decoder of the format. Loaders read the
 * header through slot 0 themselves, so publishing must come after that. Protobuf assets bypass the
 * file and get their images from the sprite sheets.
 */
#include "game/things/spritemanager.h"
#include "game/things/spriteappearances.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/stdext/threadid.h"
#include "core/threadpool.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "script/luacallouts.h"

SpriteManager g_sprites;

namespace {
// When set, the ".spr" header holds a 32-bit sprite count instead of a 16-bit one, which also
// moves the start of the address table.
constexpr size_t FeatureSpritesU32 = 18;
// When set, coloured pixels take four bytes in the file, alpha last, instead of three.
constexpr size_t FeatureSpritesAlpha = 56;
// The smallest CWM entry: offset, size and an empty name's length.
constexpr uint64_t MinCwmEntryBytes = 10;

// Decoding buffers, one per reading thread.
std::vector<uint8_t>& threadBuffer()
{
    // The buffer keeps its capacity between sprites. Its contents last only until the next read on
    // the same thread, so a decoder must finish with them before returning.
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

void readExactly(FileStream& stream, std::vector<uint8_t>& buffer, uint32_t count)
{
    // Resizing first makes buffer.size() equal count, which callers rely on; a short read throws
    // rather than leaving stale bytes to be decoded.
    buffer.resize(count);
    if (count > 0 && stream.read(buffer.data(), 1, count) != count)
        stream.throwError("read failed");
}

uint16_t readU16(const uint8_t* at)
{
    // Low byte first, whatever the host's byte order or the alignment of the address: 0x34, 0x12
    // gives 0x1234.
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Expands the pixel runs of a sprite-file sprite (dataSize >= 4) into a zeroed RGBA
// image of imageBytes; returns the bytes written or skipped from the start. Runs that
// claim more than the data holds, or more than the image holds, end the decoding.
template <size_t PixelBytes>
size_t decodeRuns(const uint8_t* data, size_t dataSize, uint8_t* out, size_t imageBytes, uint64_t& transparentPixels,
                  bool& partialAlpha)
{
    // p is the write position in the image and m the read position in the data. With three-byte
    // pixels, a run of 10 transparent and 3 coloured pixels moves p to 40 and then 52, and m by 4
    // + 9 = 13.
    size_t p = 0;
    size_t m = 0;
    while (p < imageBytes) {
        const size_t transparent = readU16(data + m);
        // Reaching the end exactly is allowed. In a 4096-byte image with p at 4000, 24 transparent
        // pixels fit and 25 stop the loop with p unchanged, so the caller counts the remainder.
        if (p + 4 * transparent > imageBytes)
            break; // the rest stays transparent
        const size_t colored = std::min<size_t>(readU16(data + m + 2), SpriteManager::MaxColoredRun);
        p += 4 * transparent;
        transparentPixels += transparent;

        const size_t runBytes = colored * PixelBytes;
        if (m + 4 + runBytes > dataSize)
            break;
        const uint8_t* source = data + m + 4;
        // A run may go past the image's end; only the pixels that fit are written, which keeps p
        // at or below imageBytes.
        const size_t writable = std::min(colored, (imageBytes - p) / 4);
        for (size_t i = 0; i < writable; ++i, source += PixelBytes, p += 4) {
            out[p] = source[0];
            out[p + 1] = source[1];
            out[p + 2] = source[2];
            if constexpr (PixelBytes == 4) {
                out[p + 3] = source[3];
                partialAlpha |= source[3] < 255;
            } else {
                out[p + 3] = 255;
            }
        }
        m += 4 + runBytes;
        // The next run header needs four bytes. This test, with the caller's dataSize >= 4, keeps
        // both readU16 calls inside the data.
        if (m + 4 > dataSize)
            break;
    }
    return p;
}

// The sprite id at the start of a CWM entry name: leading blanks and a sign allowed,
// reading stops at the first non-digit; no number, or one outside 32 bits, fails.
uint32_t cwmEntryId(const std::string& name)
{
    const char* begin = name.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good name.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        throw stdext::exception("CWM entry name '{}' does not begin with a sprite id", name);
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw stdext::exception("CWM entry name '{}' holds a sprite id out of range", name);
    // "12.png" gives 12. A negative number wraps to the top of the unsigned range, so "-1" becomes
    // 4294967295.
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}
} // namespace

bool SpriteManager::loadSpr(std::string file)
{
    // State is cleared before any file is looked for, so after a failed load readers find no
    // snapshot and return empty images.
    m_signature = 0;
    m_spritesCount = 0;
    m_cwm = false;
    m_loaded = false;
    // Readers that still hold the previous file keep it alive until they finish.
    m_file.store(nullptr);

    const std::string cwmPath = g_resources.guessFilePath(file, "cwm");
    if (g_resources.fileExists(cwmPath)) {
        // Must be set before loadCwmSpr, because makeStreams copies it into the snapshot that
        // selects the decoder. When both formats exist the CWM file wins, and its failure does not
        // fall back to the ".spr" file.
        m_cwm = true;
        return loadCwmSpr(cwmPath);
    }
    const std::string sprPath = g_resources.guessFilePath(file, "spr");
    if (g_resources.fileExists(sprPath))
        return loadSprFile(sprPath);
    g_logger.error("Failed to load sprites from '{}': no such file", sprPath);
    return false;
}

std::shared_ptr<SpriteManager::LoadedFile> SpriteManager::makeStreams(const std::string& path) const
{
    auto file = std::make_shared<LoadedFile>();
    const int threads = g_threadPool ? g_threadPool->getThreadCount() : 1;
    // At least one slot always exists, since the loaders read the header through slot 0.
    file->slots.resize(static_cast<size_t>(std::max(1, threads)));
    for (auto& slot : file->slots)
        slot = std::make_unique<Slot>();
    if (!g_app.isLoadingAsyncTexture()) {
        const FileStreamPtr stream = g_resources.openFile(path);
        stream->cache();
        file->slots[0]->stream = stream;
    } else {
        // Separate streams give every slot its own read position, so pool threads can seek
        // independently.
        for (auto& slot : file->slots)
            slot->stream = g_resources.openFile(path);
    }
    // Copied once so that the decoders work from the snapshot instead of asking the game settings
    // during a read.
    file->cwm = m_cwm;
    file->featureAlpha = g_game.getFeature(FeatureSpritesAlpha);
    file->spriteSize = g_gameConfig.getSpriteSize();
    return file;
}

void SpriteManager::openFileStreams()
{
    const auto current = m_file.load();
    // unload drops the snapshot but keeps m_path, so the null snapshot is what stops an unloaded
    // file from being reopened.
    if (!current || m_path.empty())
        return;
    try {
        auto file = makeStreams(m_path);
        // The index is carried over rather than parsed again; only the streams and the settings
        // taken by makeStreams are new. The store comes last, so a failed open leaves the previous
        // snapshot in use.
        file->cwmEntries = current->cwmEntries;
        file->spritesCount = current->spritesCount;
        file->dataOffset = current->dataOffset;
        m_file.store(std::move(file));
    } catch (const std::exception& e) {
        g_logger.error("Failed to open sprite streams of '{}': {}", m_path, e.what());
    }
}

void SpriteManager::unload()
{
    m_file.store(nullptr);
    m_signature = 0;
    m_spritesCount = 0;
}

bool SpriteManager::loadSprFile(const std::string& path)
{
    try {
        m_path = path;
        auto file = makeStreams(path);
        FileStream& stream = *file->slots[0]->stream;
        stream.seek(0);
        m_signature = stream.getU32();
        m_spritesCount = g_game.getFeature(FeatureSpritesU32) ? stream.getU32() : stream.getU16();
        // The address table starts right after the header: at offset 8 with a 32-bit count, at 6
        // with a 16-bit one.
        m_dataOffset = static_cast<uint32_t>(stream.tell());
        file->spritesCount = m_spritesCount;
        file->dataOffset = m_dataOffset;
        m_file.store(std::move(file));
        m_loaded = true;
        // Called after the store, so a handler can already read sprites and the count.
        g_lua.callGlobalField("g_sprites", "onLoadSpr", path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }
}

bool SpriteManager::loadCwmSpr(const std::string& path)
{
    m_cwmEntries.clear();
    if (g_gameConfig.getSpriteSize() <= 32) {
        g_logger.error("Change your sprite size to 64x64 or larger for CWM support '{}'", path);
        return false;
    }
    try {
        m_path = path;
        auto file = makeStreams(path);
        FileStream& stream = *file->slots[0]->stream;
        stream.seek(0);
        const uint8_t version = stream.getU8();
        if (version != 1) {
            g_logger.error("Invalid CWM file version - {}", path);
            return false;
        }
        m_spritesCount = stream.getU16();
        const uint32_t entryCount = stream.getU32();
        // Nothing is reserved for more entries than the file can hold.
        const uint64_t fileSize = stream.size();
        // The min keeps the unsigned subtraction from wrapping. With 1005 bytes left, at most 1005
        // / 10 = 100 entries are accepted, and a count of 101 throws before the reserve.
        const uint64_t remaining = fileSize - std::min<uint64_t>(fileSize, stream.tell());
        if (entryCount > remaining / MinCwmEntryBytes)
            throw stdext::exception("the entry count {} exceeds the file", entryCount);
        m_cwmEntries.reserve(entryCount);
        for (uint32_t i = 0; i < entryCount; ++i) {
            CwmEntry entry;
            entry.offset = stream.getU32();
            entry.size = stream.getU32();
            entry.name = stream.getString();
            entry.id = cwmEntryId(entry.name);
            // Names that start with the same number share a key, such as "5.png" and "05.png"; the
            // later entry replaces the earlier one.
            m_cwmEntries[entry.id] = std::move(entry);
        }
        m_dataOffset = static_cast<uint32_t>(stream.tell());
        const uint64_t dataSize = fileSize - std::min<uint64_t>(fileSize, m_dataOffset);
        for (const auto& [id, entry] : m_cwmEntries) {
            // The sum is made in 64 bits, since in 32 bits an offset of 4294967295 and a size of 2
            // would wrap to 1 and pass. This check also limits how large a buffer
            // readCwmSpriteImage requests.
            if (uint64_t{entry.offset} + entry.size > dataSize)
                throw stdext::exception("the entry '{}' lies outside the file", entry.name);
        }

        if (m_spritesCount == 0) {
            g_logger.error("Failed to load sprites from '{}' - no sprites", path);
            return false;
        }
        file->cwmEntries = m_cwmEntries;
        file->spritesCount = m_spritesCount;
        file->dataOffset = m_dataOffset;
        m_file.store(std::move(file));
        m_loaded = true;
        g_lua.callGlobalField("g_sprites", "onLoadCWMSpr", path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }
}

ImagePtr SpriteManager::readSpriteImage(uint32_t id, bool& busy)
{
    // The protobuf assets keep their pixels in the sprite sheets; a sheet another
    // thread is still decoding counts as busy.
    if (g_game.isUsingProtobuf()) {
        bool loading = false;
        ImagePtr image = g_spriteAppearances.extractSpriteImage(static_cast<int32_t>(id), loading);
        if (!image && loading)
            busy = true;
        return image;
    }

    // Holding this shared pointer for the whole call keeps the slots and streams alive even if a
    // load or unload replaces m_file meanwhile.
    const auto file = m_file.load();
    if (!file || file->slots.empty())
        return nullptr;
    // Ids beyond the slot count wrap round: with 4 slots, threads 1 and 5 share slot 1, and the
    // state word keeps them apart.
    const size_t slotIndex = g_app.isLoadingAsyncTexture() ? stdext::get_thread_id() : 0;
    Slot& slot = *file->slots[slotIndex % file->slots.size()];
    if (!slot.stream)
        return nullptr;
    // The exchange returns the previous state. SlotFree means this reader now owns the slot;
    // SlotInUse means another does, and storing the same value again changed nothing.
    if (slot.state.exchange(SlotInUse, std::memory_order_acquire) == SlotInUse) {
        busy = true;
        return nullptr;
    }
    ImagePtr image;
    try {
        image = file->cwm ? readCwmSpriteImage(*file, id, *slot.stream) : readSprSpriteImage(*file, id, *slot.stream);
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
    }
    // Reached after a caught exception too; otherwise the slot would stay busy for the life of the
    // snapshot. The release pairs with the acquire above, handing the stream's state to the next
    // reader.
    slot.state.store(SlotFree, std::memory_order_release);
    return image;
}

ImagePtr SpriteManager::readCwmSpriteImage(const LoadedFile& file, uint32_t id, FileStream& stream) const
{
    const auto it = file.cwmEntries.find(id);
    if (it == file.cwmEntries.end())
        return nullptr;
    // Entry offsets count from the end of the index, not from the start of the file.
    const uint64_t position = uint64_t{file.dataOffset} + it->second.offset;
    if (position > std::numeric_limits<uint32_t>::max())
        return nullptr;
    stream.seek(static_cast<uint32_t>(position));
    auto& buffer = threadBuffer();
    readExactly(stream, buffer, it->second.size);
    return Image::loadFromMemory(buffer.data(), buffer.size());
}

ImagePtr SpriteManager::readSprSpriteImage(const LoadedFile& file, uint32_t id, FileStream& stream) const
{
    // Ids past the count would read pixel data as addresses.
    if (id == 0 || id > file.spritesCount)
        return nullptr;
    // Ids start at 1 and each address takes four bytes: with the table at offset 8, id 3 is found
    // at 8 + 2 * 4 = 16.
    const uint64_t entry = uint64_t{file.dataOffset} + (uint64_t{id} - 1) * 4;
    if (entry > std::numeric_limits<uint32_t>::max())
        return nullptr;
    stream.seek(static_cast<uint32_t>(entry));
    const uint32_t address = stream.getU32();
    // A zero address marks an id without pixels: the result is empty and busy stays untouched, so
    // the caller need not retry.
    if (address == 0)
        return nullptr;
    stream.seek(address);
    stream.skip(3); // colour key
    const uint16_t dataSize = stream.getU16();
    // An in-memory stream is decoded in place; a file stream through this thread's buffer.
    const uint8_t* data = nullptr;
    if (stream.isCaching() && !stream.isWriteable()) {
        const uint64_t position = stream.tell();
        if (position + dataSize > stream.buffer().size())
            stream.throwError("read failed");
        // The pointer stays usable while the caller holds the slot and the snapshot. The stream is
        // not moved past the pixels, which is fine because the next read seeks first.
        data = stream.buffer().data() + position;
    } else {
        auto& buffer = threadBuffer();
        readExactly(stream, buffer, dataSize);
        data = buffer.data();
    }

    const int spriteSize = file.spriteSize;
    auto image = std::make_shared<Image>(Size(spriteSize, spriteSize)); // starts transparent
    const size_t imageBytes = static_cast<size_t>(spriteSize) * spriteSize * 4;
    size_t p = 0;
    uint64_t transparentPixels = 0;
    bool partialAlpha = false;
    // Shorter data cannot hold one run header; p then stays 0 and the whole image is counted as
    // transparent below.
    if (dataSize >= 4) {
        if (file.featureAlpha)
            p = decodeRuns<4>(data, dataSize, image->getPixelData(), imageBytes, transparentPixels, partialAlpha);
        else
            p = decodeRuns<3>(data, dataSize, image->getPixelData(), imageBytes, transparentPixels, partialAlpha);
    }
    // Pixels after the last decoded run were not counted by decodeRuns: a 32 x 32 sprite that ends
    // at p = 4000 adds (4096 - 4000) / 4 = 24.
    if (p < imageBytes)
        transparentPixels += (imageBytes - p) / 4;
    image->setTransparentPixel(partialAlpha || transparentPixels > 4);
    return image;
}
