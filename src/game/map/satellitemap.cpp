/*
 * Draws large map pictures from files of compressed chunks, one set for the satellite view and one
 * for the minimap. loading only lists a directory and indexes the file names by floor and level;
 * the pixels are read by drawLevel when a chunk first falls inside the view. A chunk then goes
 * through decompressLzma, decodeBmp and a size check into a texture that stays in its map, while a
 * failed one is marked and not tried again. Chunk maps and floor indexes describe the same chunks
 * and must be filled and cleared together.
 */
#include "game/map/satellitemap.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <lzma.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "game/session/gameconfig.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

SatelliteMap g_satelliteMap;

namespace {

constexpr int FloorCount = 16;
// The lowest floor of the stacked view: draw lays floors from this one up to the camera's on top
// of each other.
constexpr int SeaLevelFloor = 7;
// A chunk covers level * 16 squares a side. Its picture has the same size at each level, so a
// smaller level shows more detail.
constexpr int Levels[] = {16, 32, 64};
constexpr size_t ChunkHeaderSize = 32;
// 32 header bytes and the 13 of the LZMA header (5 + 8); a longer file has at least one byte of
// packed data.
constexpr size_t MinimumChunkFileSize = 45;
constexpr size_t LzmaSizeFieldOffset = 5; // properties byte, dictionary size
constexpr size_t LzmaSizeFieldLength = 8;
// Room for one chunk picture at four bytes a pixel plus its headers, so the output does not regrow
// with every step.
constexpr size_t OutputReserve = size_t(SatelliteMap::ChunkPixels) * SatelliteMap::ChunkPixels * 4 + 2048;
constexpr size_t LzmaStep = 65536;
constexpr size_t BmpHeaderSize = 54;
constexpr size_t BmpBitFieldsSize = 66;
constexpr uint32_t BmpPlain = 0;
constexpr uint32_t BmpBitFields = 3;
const Color WaterBlue(39, 76, 165);

// Must agree with Levels: a level accepted here but missing there would be indexed without
// hasChunks finding it.
bool isLevel(int level) { return level == 16 || level == 32 || level == 64; }
bool isFloor(int floor) { return floor >= 0 && floor < FloorCount; }
// Levels stay below 100, so no two pairs share a key: floor 7 at level 32 is 732.
int floorIndexKey(int floor, int level) { return floor * 100 + level; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" field: white space skipped, an optional sign, at least one digit. A value
// outside 32 bits is refused instead of overflowing.
std::optional<int32_t> readDecimal(std::string_view text, size_t& pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    const size_t digitsStart = pos;
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // Checked at each digit, so the value cannot overflow 64 bits however many digits follow.
        // The + 1 lets 2147483648 through for the negative limit; the range check after the sign
        // refuses it as a positive number.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
        ++pos;
    }
    if (pos == digitsStart)
        return std::nullopt;
    value = negative ? -value : value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// No bounds check here or in readLE32: the caller must have compared the offsets with the size.
uint16_t readLE16(std::string_view data, size_t at)
{
    return static_cast<uint16_t>(uint8_t(data[at]) | (uint8_t(data[at + 1]) << 8));
}

uint32_t readLE32(std::string_view data, size_t at)
{
    return uint32_t(uint8_t(data[at])) | (uint32_t(uint8_t(data[at + 1])) << 8) |
           (uint32_t(uint8_t(data[at + 2])) << 16) | (uint32_t(uint8_t(data[at + 3])) << 24);
}

// How far a masked channel is moved down: 0x00FF0000 gives 16. A zero mask would count 32 zero
// bits, and shifting a 32-bit word by that much is undefined.
int maskShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

} // namespace

size_t SatelliteMap::ChunkKey::Hasher::operator()(const ChunkKey& key) const noexcept
{
    const auto extend = [](int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); };
    uint64_t h = extend(key.level);
    // Each field is mixed with the shifted hash of those before it, so swapping x and y leads to
    // another value.
    for (const int32_t k : {key.x, key.y, key.floor})
        h ^= extend(k) + 0x9E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

// Reads kind and key from the name alone; the file is not opened. The path is left empty for
// scanDirectory to fill in.
std::optional<SatelliteMap::ChunkFile> SatelliteMap::parseChunkName(std::string_view name)
{
    if (name.size() < 9 || name.find(".bmp.lzma") == std::string_view::npos)
        return std::nullopt;

    // "%15[a-z]-%d-%d-%d-%d-": all five fields read, whatever follows the last one.
    size_t pos = 0;
    // At most 15 letters are taken. A longer word fails below, where a "-" must follow.
    while (pos < name.size() && pos < 15 && name[pos] >= 'a' && name[pos] <= 'z')
        ++pos;
    if (pos == 0)
        return std::nullopt;
    const std::string_view kind = name.substr(0, pos);
    int32_t numbers[4];
    for (int i = 0; i < 4; ++i) {
        if (pos >= name.size() || name[pos] != '-')
            return std::nullopt;
        // The separator is consumed before the number is read, so a second "-" is a sign: "--5"
        // reads as -5.
        ++pos;
        const auto number = readDecimal(name, pos);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }

    ChunkFile file;
    file.key = ChunkKey{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (kind == "satellite")
        file.satellite = true;
    else if (kind != "minimap")
        return std::nullopt;
    // floorIndexKey and the lookups by level rely on these ranges, so other chunks are refused
    // before they are indexed.
    if (!isLevel(file.key.level) || !isFloor(file.key.floor))
        return std::nullopt;
    return file;
}

int SatelliteMap::loadDirectory(const std::string& directory)
{
    // Also forgets the directory name, so scanDirectory lists the files again even when it is the
    // same directory.
    clear();
    return loadFloors(directory, 0, FloorCount - 1);
}

// Adds floors to those already indexed and returns how many chunks are new. Within one directory,
// calls for different floors add up and loaded textures stay.
int SatelliteMap::loadFloors(const std::string& directory, int firstFloor, int lastFloor)
{
    // Must come before scanDirectory, which overwrites m_directory.
    if (directory != m_directory)
        clearChunks();
    scanDirectory(directory);

    int count = 0;
    for (const ChunkFile& file : m_chunkFiles) {
        if (file.key.floor < firstFloor || file.key.floor > lastFloor)
            continue;
        ChunkMap& chunks = file.satellite ? m_satelliteChunks : m_minimapChunks;
        // Skipping known keys keeps their textures and keeps a key from entering the floor index
        // twice, which would draw it twice. Of two files with the same key the first one listed
        // wins.
        if (chunks.contains(file.key))
            continue;
        chunks.emplace(file.key, Chunk{file.path, nullptr, false});
        FloorIndex& index = file.satellite ? m_satelliteFloors : m_minimapFloors;
        index[floorIndexKey(file.key.floor, file.key.level)].push_back(file.key);
        ++count;
    }
    if (count > 0)
        g_logger.debug("SatelliteMap: indexed {} chunks (floors {}-{}) from '{}'", count, firstFloor, lastFloor,
                       directory);
    return count;
}

void SatelliteMap::scanDirectory(const std::string& directory)
{
    // Files added to the directory later are not noticed until clear() or a scan of another
    // directory.
    if (directory == m_directory)
        return;
    m_chunkFiles.clear();
    m_directory = directory;
    for (const std::string& name : g_resources.listDirectoryFiles(directory)) {
        auto file = parseChunkName(name);
        if (!file)
            continue;
        file->path = directory + "/" + name;
        m_chunkFiles.push_back(std::move(*file));
    }
    g_logger.debug("SatelliteMap: scanned {} chunk files from '{}'", m_chunkFiles.size(), directory);
}

// Drops the textures held here and both indexes; the list of files is left to clear().
void SatelliteMap::clearChunks()
{
    m_satelliteChunks.clear();
    m_satelliteFloors.clear();
    m_minimapChunks.clear();
    m_minimapFloors.clear();
}

void SatelliteMap::clear()
{
    clearChunks();
    m_chunkFiles.clear();
    m_directory.clear();
}

// Tells whether files are indexed for the floor at any level, not whether they can be decoded.
bool SatelliteMap::hasChunks(const FloorIndex& index, int floor)
{
    if (!isFloor(floor))
        return false;
    for (const int level : Levels) {
        if (index.contains(floorIndexKey(floor, level)))
            return true;
    }
    return false;
}

bool SatelliteMap::hasChunksForFloor(int floor) const { return hasChunks(m_satelliteFloors, floor); }

// Looks at the floors draw would stack: for floor 5 these are 5, 6 and 7. A floor below sea level
// gives false even when it has chunks of its own.
bool SatelliteMap::hasChunksForView(int floor) const
{
    if (floor > SeaLevelFloor)
        return false;
    for (int z = std::max(floor, 0); z <= SeaLevelFloor; ++z) {
        if (hasChunks(m_satelliteFloors, z))
            return true;
    }
    return false;
}

bool SatelliteMap::hasMinimapChunksForFloor(int floor) const { return hasChunks(m_minimapFloors, floor); }

// Loads nothing, so the texture may still be null. The pointer leads into the map itself; use it
// before the next load or clear.
const SatelliteMap::Chunk* SatelliteMap::findChunk(const ChunkKey& key, bool satellite) const
{
    const ChunkMap& chunks = satellite ? m_satelliteChunks : m_minimapChunks;
    const auto it = chunks.find(key);
    return it == chunks.end() ? nullptr : &it->second;
}

// An empty string stands for every failure. The first 32 bytes are skipped and the rest is read as
// an LZMA stream with the old 13-byte header.
std::string SatelliteMap::decompressLzma(std::string_view content)
{
    if (content.size() <= MinimumChunkFileSize)
        return {};
    // The size field is not trusted: the stream is one of unknown length that must
    // end with its end marker.
    std::string input(content.substr(ChunkHeaderSize));
    // All bits set means "size unknown" in this format. The check above ensures that the 13 bytes
    // exist.
    std::memset(input.data() + LzmaSizeFieldOffset, 0xFF, LzmaSizeFieldLength);

    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_alone_decoder(&stream, LzmaMemoryLimit);
    if (init != LZMA_OK) {
        if (init == LZMA_MEMLIMIT_ERROR)
            g_logger.warning("SatelliteMap: LZMA decoder init failed: memory limit exceeded");
        else
            g_logger.warning("SatelliteMap: failed to init LZMA decoder");
        // Each way out calls lzma_end, which frees what the decoder allocated; a new return needs
        // it too.
        lzma_end(&stream);
        return {};
    }

    // Decoded straight into the output, one step at a time behind what it holds.
    std::string output;
    output.reserve(OutputReserve);
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    for (;;) {
        const size_t held = output.size();
        // Grows by a full step and is cut back below to what was produced. The resize may move the
        // buffer, so next_out is set again on every pass.
        output.resize(held + LzmaStep);
        stream.next_out = reinterpret_cast<uint8_t*>(output.data() + held);
        stream.avail_out = LzmaStep;
        // LZMA_FINISH, since the whole input is there from the start. A stream cut short makes no
        // more progress and ends in an error code, so the loop stops.
        const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
        const size_t produced = LzmaStep - stream.avail_out;
        output.resize(held + produced);
        // Checked after every step, so a small file that unpacks to a huge one overshoots the
        // limit by one step at most.
        if (output.size() > MaxDecompressedSize) {
            g_logger.warning("SatelliteMap: decompressed size exceeds limit, aborting '{}'", "chunk");
            lzma_end(&stream);
            return {};
        }
        // Only the end marker counts as success; output from a stream that breaks off earlier is
        // thrown away.
        if (result == LZMA_STREAM_END) {
            lzma_end(&stream);
            return output;
        }
        if (result != LZMA_OK) {
            g_logger.warning("SatelliteMap: LZMA decompression error ({})", static_cast<int>(result));
            lzma_end(&stream);
            return {};
        }
    }
}

// Returns four bytes per pixel as red, green, blue, alpha with the top row first, or null for a
// form it does not read.
std::shared_ptr<Image> SatelliteMap::decodeBmp(std::string_view data)
{
    // Every fixed field read below ends within these 54 bytes; the masks after them get a check of
    // their own.
    if (data.size() < BmpHeaderSize || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    const int32_t width = static_cast<int32_t>(readLE32(data, 18));
    const int32_t height = static_cast<int32_t>(readLE32(data, 22));
    // In 64 bits: the magnitude of INT32_MIN does not fit 32.
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    // With both sides bounded, the 64-bit products for stride and pixel size further down cannot
    // overflow.
    if (width < 1 || width > MaxBmpSide || rows < 1 || rows > MaxBmpSide)
        return nullptr;

    const uint32_t compression = readLE32(data, 30);
    if (compression != BmpPlain && compression != BmpBitFields) {
        g_logger.warning("SatelliteMap: unsupported BMP compression {}", compression);
        return nullptr;
    }
    const uint16_t bitsPerPixel = readLE16(data, 28);
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    const bool bitFields = compression == BmpBitFields;
    if (bitFields && bitsPerPixel == 24) {
        g_logger.warning("SatelliteMap: BI_BITFIELDS only supported for 32-bpp");
        return nullptr;
    }
    if (bitFields && data.size() < BmpBitFieldsSize)
        return nullptr;

    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}; // red, green, blue, alpha
    if (bitFields) {
        masks[0] = readLE32(data, 54);
        masks[1] = readLE32(data, 58);
        masks[2] = readLE32(data, 62);
        // Alpha gets the bits no colour uses: masks 00FF0000, 0000FF00 and 000000FF leave
        // FF000000.
        masks[3] = ~(masks[0] | masks[1] | masks[2]);
    }
    int shifts[4];
    for (int i = 0; i < 4; ++i)
        shifts[i] = maskShift(masks[i]);

    const int64_t bytesPerPixel = bitsPerPixel / 8;
    // BMP rows are padded to a multiple of four bytes: 5 pixels of 3 bytes are 15, stored as 16.
    const int64_t stride = (int64_t(width) * bytesPerPixel + 3) / 4 * 4;
    const uint64_t offset = readLE32(data, 10);
    // The offset is compared first, so the subtraction cannot wrap.
    if (offset >= data.size() || data.size() - offset < uint64_t(stride * rows))
        return nullptr;

    std::vector<uint8_t> pixels(size_t(width) * size_t(rows) * 4);
    const auto* source = reinterpret_cast<const uint8_t*>(data.data() + offset);
    for (int64_t r = 0; r < rows; ++r) {
        // A positive height means the bottom row is stored first: with 512 rows, output row 0 is
        // stored row 511. A negative height is already top-down.
        const int64_t sourceRow = height < 0 ? r : rows - 1 - r;
        const uint8_t* in = source + sourceRow * stride;
        uint8_t* out = pixels.data() + size_t(r) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, in += bytesPerPixel, out += 4) {
            if (!bitFields) {
                // Plain BMP pixels are stored blue, green, red, so the outer two change places.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = bitsPerPixel == 32 ? in[3] : 255;
                continue;
            }
            const uint32_t word = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) |
                                  (uint32_t(in[3]) << 24);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((word & masks[c]) >> shifts[c]);
            // When the colour masks use all 32 bits no alpha is left and the pixel is opaque.
            out[3] = masks[3] == 0 ? 255 : static_cast<uint8_t>((word & masks[3]) >> shifts[3]);
        }
    }
    return std::make_shared<Image>(Size(width, static_cast<int>(rows)), 4, std::move(pixels));
}

// Null on any failure, and exceptions from reading are caught here, so a bad file costs one chunk
// and does not break off the drawing.
std::shared_ptr<Texture> SatelliteMap::loadChunkImage(const std::string& path)
{
    std::string content;
    try {
        content = g_resources.readFileContents(path);
    } catch (const std::exception& e) {
        g_logger.warning("SatelliteMap: cannot read '{}': {}", path, e.what());
        return nullptr;
    }
    const std::string bmp = decompressLzma(content);
    if (bmp.empty())
        return nullptr;
    const auto image = decodeBmp(bmp);
    if (!image)
        return nullptr;
    // drawLevel takes a source rect of exactly this size from each texture.
    if (image->getWidth() != ChunkPixels || image->getHeight() != ChunkPixels) {
        g_logger.error("SatelliteMap: chunk '{}' has unexpected size {}x{} (expected 512x512), skipping", path,
                       image->getWidth(), image->getHeight());
        return nullptr;
    }
    return std::make_shared<Texture>(image);
}

// The coarser level comes first, the finer second; equal values mean one pass. Scale 0.5 has the
// inverse 2 and gives 64 alone, scale 1 gives 64 and 32, scale 2 gives 32 and 16.
std::pair<int, int> SatelliteMap::levelsForScale(float scale)
{
    const double inverse = 1.0 / double(scale);
    if (inverse > 1.0)
        return {64, 64};
    if (inverse > 0.5)
        return {64, 32};
    return {32, 16};
}

// Chunk numbers count in steps of 32 squares at every level. Example: key.x 10 is square 320; with
// the camera at 300, scale 2 and the centre at pixel 400 the left edge is 440, and level 32 is 32
// * 16 * 2 = 1024 pixels wide. Nothing is returned for a chunk outside the rect.
std::optional<Rect> SatelliteMap::chunkSquare(const ChunkKey& key, const Rect& rect, const Position& camera,
                                              float scale)
{
    // In doubles: chunk numbers from file names reach far past what 32 * x holds.
    const double centreX = (rect.left() + rect.right()) / 2;
    const double centreY = (rect.top() + rect.bottom()) / 2;
    const double left = std::floor((32.0 * key.x - camera.x) * scale + centreX);
    const double top = std::floor((32.0 * key.y - camera.y) * scale + centreY);
    // Rounded up while the edges are rounded down, so neighbours may overlap by a pixel but leave
    // no gap at a fractional scale.
    const double side = std::ceil(double(key.level) * 16.0 * scale);
    // Stops infinite and NaN results before the casts to int, and chunks that would be smaller
    // than a pixel.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(side) || side < 1.0)
        return std::nullopt;
    const double right = left + side - 1.0;
    const double bottom = top + side - 1.0;
    if (right < rect.left() || left > rect.right() || bottom < rect.top() || top > rect.bottom())
        return std::nullopt;
    // Keeps all four edges well inside int; casting a double that does not fit is undefined.
    constexpr double Limit = double(1 << 30);
    if (left < -Limit || top < -Limit || right > Limit || bottom > Limit)
        return std::nullopt;
    return Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(side), static_cast<int>(side));
}

void SatelliteMap::drawLevel(ChunkMap& chunks, const FloorIndex& index, int floor, int level, const Rect& rect,
                             const Position& camera, float scale, bool minimap)
{
    const auto keys = index.find(floorIndexKey(floor, level));
    if (keys == index.end())
        return;
    const Rect source(0, 0, ChunkPixels, ChunkPixels);
    for (const ChunkKey& key : keys->second) {
        // Decided before the texture is touched, so a chunk outside the view is never read from
        // disk.
        const auto square = chunkSquare(key, rect, camera, scale);
        if (!square)
            continue;
        // Finds an existing entry: loadFloors puts each key into the map and the index together.
        Chunk& chunk = chunks[key];
        if (!chunk.texture) {
            // Without this mark a broken file would be read and unpacked again on every draw. It
            // lasts until the chunks are cleared.
            if (chunk.failed)
                continue;
            chunk.texture = loadChunkImage(chunk.path);
            if (!chunk.texture) {
                chunk.failed = true;
                if (minimap)
                    g_logger.warning("SatelliteMap: failed to load minimap chunk '{}'", chunk.path);
                else
                    g_logger.warning("SatelliteMap: failed to load chunk '{}'", chunk.path);
                continue;
            }
        }
        g_drawPools.addTexturedRect(*square, chunk.texture, source, Color::white);
    }
}

void SatelliteMap::draw(const Rect& rect, const Position& camera, float scale, const Color& color,
                        float separatorOpacity)
{
    // Without satellite chunks not even the background is painted.
    if (!rect.isValid() || m_satelliteChunks.empty())
        return;
    const Rect savedClip = g_drawPools.getClipRect();
    g_drawPools.setClipRect(rect);
    // The given colour supplies only the alpha; the tint depends on whether the camera is on the
    // sea floor.
    const Color background = camera.z == g_gameConfig.getMapSeaFloor() ? WaterBlue : Color::black;
    g_drawPools.addFilledRect(rect, Color(background.r(), background.g(), background.b(), color.a()));

    const auto [coarse, fine] = levelsForScale(scale);
    // Below sea level only the background appears.
    if (camera.z <= SeaLevelFloor) {
        // From the lowest floor upwards, so higher floors cover lower ones: camera floor 5 draws
        // 7, 6, 5.
        for (int floor = SeaLevelFloor; floor >= camera.z; --floor) {
            const bool other = floor != camera.z;
            // Written as a negation so that NaN also skips the other floors.
            if (other && !(separatorOpacity > 0.0f))
                continue;
            // Only floors other than the camera's are faded. The opacity goes back to 1 after
            // each, so the camera's own floor is drawn in full.
            const bool faded = other && separatorOpacity < 1.0f;
            if (faded)
                g_drawPools.setOpacity(separatorOpacity);
            // The finer level goes over the coarser one, which remains visible where no finer
            // chunk exists.
            drawLevel(m_satelliteChunks, m_satelliteFloors, floor, coarse, rect, camera, scale, false);
            if (fine != coarse)
                drawLevel(m_satelliteChunks, m_satelliteFloors, floor, fine, rect, camera, scale, false);
            if (faded)
                g_drawPools.setOpacity(1.0f);
        }
    }
    g_drawPools.setClipRect(savedClip);
}

// Shows the camera's floor alone, without stacking, and so also works for floors below sea level.
void SatelliteMap::drawMinimap(const Rect& rect, const Position& camera, float scale, const Color& color)
{
    if (!rect.isValid() || m_minimapChunks.empty())
        return;
    const Rect savedClip = g_drawPools.getClipRect();
    g_drawPools.setClipRect(rect);
    const Color background = camera.z == g_gameConfig.getMapSeaFloor() ? WaterBlue : Color::black;
    g_drawPools.addFilledRect(rect, Color(background.r(), background.g(), background.b(), color.a()));

    const auto [coarse, fine] = levelsForScale(scale);
    drawLevel(m_minimapChunks, m_minimapFloors, camera.z, coarse, rect, camera, scale, true);
    if (fine != coarse)
        drawLevel(m_minimapChunks, m_minimapFloors, camera.z, fine, rect, camera, scale, true);
    g_drawPools.setClipRect(savedClip);
}
