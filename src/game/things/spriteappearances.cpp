/*
 * Turns compressed sprite sheet files into RGBA pixels and cuts single sprites out of them. A
 * request goes from findSheet, which picks a sheet by id range, through loadSheet, which claims
 * the load for one thread, to decodeSheet, which unpacks the LZMA stream and converts the bitmap.
 * Threads meet at the sheet's load state: pixels are stored before it turns to Loaded, and the
 * code here reads them after seeing that state. The save calls take the same path and end in a
 * PNG.
 */
#include "game/things/spriteappearances.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <lzma.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "graphics/image.h"

SpriteAppearances g_spriteAppearances;

namespace {

// Sprite width and height of each layout, as the asset catalogue numbers them.
constexpr std::array<std::array<int16_t, 2>, SpriteSheet::LayoutCount> LayoutSizes = {{
    {32, 32},   {32, 64},   {64, 32},   {64, 64},   {32, 96},   {32, 128},  {32, 192},  {32, 384},
    {64, 96},   {64, 128},  {64, 192},  {64, 384},  {96, 32},   {96, 64},   {96, 96},   {96, 128},
    {96, 192},  {96, 384},  {128, 32},  {128, 64},  {128, 96},  {128, 128}, {128, 192}, {128, 384},
    {192, 32},  {192, 64},  {192, 96},  {192, 128}, {192, 192}, {192, 384}, {384, 32},  {384, 64},
    {384, 96},  {384, 128}, {384, 192}, {384, 384},
}};

constexpr size_t RowBytes = size_t{SpriteSheet::Side} * 4;
// A bitmap header holds the pixel offset at bytes 10..13.
constexpr size_t PixelOffsetField = 10;

// A sheet file name from the asset catalogue or a script names a file, never a path.
bool isPlainFileName(const std::string& name)
{
    // Any double dot is refused, not just a parent directory step: "a..b" fails, "a.b" passes.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

// The header in front of the LZMA stream: its fields past the skipped parts.
struct SheetHeader
{
    uint8_t properties = 0;
    uint32_t dictionarySize = 0;
    size_t streamStart = 0;
};

// Walks the variable-length prefix to find the raw stream. With the bytes 00 00 70, four skipped
// bytes and the number 80 01, the position is 3, then 7, then 9; the properties are byte 9, the
// dictionary size bytes 10 to 13, and after eight unread bytes the stream starts at 22.
SheetHeader readHeader(const uint8_t* data, size_t size)
{
    const auto need = [&](size_t position, size_t count) {
        // Comparing against size - count avoids a sum that could wrap, and testing count > size
        // first keeps that subtraction from going below zero.
        if (count > size || position > size - count)
            throw stdext::exception("sprite sheet header is truncated");
    };
    size_t position = 0;
    // Zero bytes up to and including one non-zero byte.
    for (;;) {
        need(position, 1);
        if (data[position++] != 0)
            break;
    }
    // This step reads nothing, so it needs no check of its own; the next read checks the moved
    // position.
    position += 4;
    // A 7-bit variable-length number.
    for (;;) {
        need(position, 1);
        if ((data[position++] & 0x80) == 0)
            break;
    }
    SheetHeader header;
    need(position, 1 + 4 + 8);
    header.properties = data[position];
    header.dictionarySize = uint32_t(data[position + 1]) | uint32_t(data[position + 2]) << 8 |
                            uint32_t(data[position + 3]) << 16 | uint32_t(data[position + 4]) << 24;
    header.streamStart = position + 1 + 4 + 8;
    return header;
}

// The decode buffer of the calling thread, allocated on its first load and kept
// for its later ones. One byte more than a valid stream yields, so that a longer
// stream is seen as too long.
std::vector<uint8_t>& threadDecodeBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    if (buffer.empty())
        buffer.resize(SpriteAppearances::DecodedBytes + 1);
    return buffer;
}

} // namespace

Size SpriteSheet::getLayoutSize(int32_t layout)
{
    // An unknown layout counts as layout 0, 32 x 32, so the divisions by width and height never
    // meet a zero.
    if (layout < 0 || layout >= LayoutCount)
        layout = 0;
    return {LayoutSizes[size_t(layout)][0], LayoutSizes[size_t(layout)][1]};
}

int32_t SpriteSheet::getSpritesPerSheet(int32_t layout)
{
    const Size size = getLayoutSize(layout);
    // Layout 8 is 64 x 96: 6 columns times 4 rows give 24 sprites.
    return (Side / size.width()) * (Side / size.height());
}

void SpriteAppearances::unload()
{
    m_spritesCount = 0;
    m_sheets.clear();
}

std::unique_ptr<uint8_t[]> SpriteAppearances::decodeSheet(const uint8_t* data, size_t size)
{
    const SheetHeader header = readHeader(data, size);

    lzma_options_lzma options{};
    // One byte packs three settings as (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2.
    // Values from 225 up give a pb of 5, which the memory query below refuses.
    options.lc = header.properties % 9;
    options.lp = (header.properties / 9) % 5;
    options.pb = header.properties / 45;
    // A dictionary larger than the whole output is never reached: the decoder gets
    // one no larger than that, whatever the file asks for.
    options.dict_size = std::clamp<uint32_t>(header.dictionarySize, LZMA_DICT_SIZE_MIN, uint32_t(DecodedBytes + 1));
    // The library reads filters until the unknown id, so the second entry has to stay as the end
    // of the list.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // The memory the decoder would take, UINT64_MAX for options it refuses.
    const uint64_t memory = lzma_raw_decoder_memusage(filters);
    if (memory == UINT64_MAX)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", int(LZMA_OPTIONS_ERROR));
    // Tested before the decoder is set up, so an oversized request ends here without its memory
    // being allocated.
    if (memory > DecoderMemoryLimit)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", int(LZMA_MEMLIMIT_ERROR));

    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    if (init != LZMA_OK)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", int(init));

    std::vector<uint8_t>& out = threadDecodeBuffer();
    stream.next_in = data + header.streamStart;
    stream.avail_in = size - header.streamStart;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const size_t produced = out.size() - stream.avail_out;
    // Frees the decoder before any of the throws below, so a bad sheet leaks nothing.
    lzma_end(&stream);
    // Both tests are needed: a stream cut short never reaches its end, while one that is a byte
    // too long may still end properly inside the spare byte, and then just the produced count
    // shows it.
    if (result != LZMA_STREAM_END || produced > DecodedBytes)
        throw stdext::exception("LZMA decompression failed");

    if (produced < PixelOffsetField + 4)
        throw stdext::exception("sprite sheet image is truncated");
    uint32_t offset;
    // Byte 10 is not aligned for a 32-bit read, hence the copy.
    std::memcpy(&offset, out.data() + PixelOffsetField, 4);
    // The sum is made in 64 bits because an offset near the 32-bit limit would wrap to a small
    // number and pass. The largest offset accepted is 122.
    if (uint64_t{offset} + SpriteSheet::PixelBytes > DecodedBytes)
        throw stdext::exception("sprite sheet image offset out of bounds");
    // Past the produced bytes the buffer still holds this thread's earlier sheet, so without this
    // test a short stream would yield rows of an old image.
    if (uint64_t{offset} + SpriteSheet::PixelBytes > produced)
        throw stdext::exception("sprite sheet image is truncated");

    // Bottom row first and blue-green-red-alpha in the bitmap; top row first and
    // red-green-blue-alpha in the sheet, with magenta keyed out. One pass does all.
    auto pixels = std::make_unique<uint8_t[]>(SpriteSheet::PixelBytes);
    const uint8_t* source = out.data() + offset;
    for (int row = 0; row < SpriteSheet::Side; ++row) {
        // Row 0 of the sheet comes from bitmap row 383, and row 383 from bitmap row 0.
        const uint8_t* in = source + size_t(SpriteSheet::Side - 1 - row) * RowBytes;
        uint8_t* to = pixels.get() + size_t(row) * RowBytes;
        for (size_t i = 0; i < RowBytes; i += 4) {
            const uint8_t blue = in[i], green = in[i + 1], red = in[i + 2], alpha = in[i + 3];
            // The key ignores alpha, and the whole pixel is zeroed so that no magenta is left in
            // the colour bytes of a transparent pixel.
            if (red == 255 && green == 0 && blue == 255) {
                std::memset(to + i, 0, 4);
            } else {
                to[i] = red;
                to[i + 1] = green;
                to[i + 2] = blue;
                to[i + 3] = alpha;
            }
        }
    }
    return pixels;
}

bool SpriteAppearances::loadSheet(const SpriteSheetPtr& sheet)
{
    if (sheet->getLoadState() == SpriteSheet::Loaded)
        return true;
    // A refused start is not yet a failure: another thread may have finished between the two
    // tests, so the state is read again.
    if (!sheet->beginLoading())
        return sheet->getLoadState() == SpriteSheet::Loaded;

    const std::string path = m_path + sheet->getFile();
    // The name is tested first, so the file lookup runs for plain names only.
    if (!isPlainFileName(sheet->getFile()) || !g_resources.fileExists(path)) {
        g_logger.error("Sprite sheet file '{}' not found", sheet->getFile());
        sheet->setLoadState(SpriteSheet::Missing);
        return false;
    }

    try {
        const std::string contents = g_resources.readFileContents(path);
        m_decodedSheets.fetch_add(1, std::memory_order_relaxed);
        sheet->setPixels(decodeSheet(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()));
        // Must follow setPixels: a thread that sees Loaded goes straight to the pixels.
        sheet->setLoadState(SpriteSheet::Loaded);
        return true;
    } catch (const std::exception& e) {
        // Every failure has to leave the Loading state, or findSheet would go on reporting the
        // sheet as still being loaded.
        sheet->setLoadState(SpriteSheet::NotLoaded);
        g_logger.error("Failed to load single sprite sheet '{}': {}", sheet->getFile(), e.what());
        return false;
    }
}

SpriteSheetPtr SpriteAppearances::findSheet(int32_t spriteId, bool& loading, bool load)
{
    if (spriteId == 0)
        return nullptr;
    for (const SpriteSheetPtr& sheet : m_sheets) {
        // Both ends of the range belong to the sheet. Where ranges overlap, the sheet announced
        // first answers, and if its load fails no later one is tried.
        if (spriteId < sheet->getFirstId() || spriteId > sheet->getLastId())
            continue;
        if (load && !loadSheet(sheet)) {
            // Another thread may have finished the load since: read the state once.
            const SpriteSheet::LoadState state = sheet->getLoadState();
            if (state != SpriteSheet::Loaded) {
                // The flag is written nowhere else on this path, so callers set it to false
                // beforehand, as the save calls do.
                loading = state == SpriteSheet::Loading;
                return nullptr;
            }
        }
        return sheet;
    }
    return nullptr;
}

std::shared_ptr<Image> SpriteAppearances::extractSpriteImage(int32_t spriteId, bool& loading)
{
    try {
        const SpriteSheetPtr sheet = findSheet(spriteId, loading);
        if (!sheet)
            return nullptr;

        const Size size = sheet->getSpriteSize();
        const int columns = SpriteSheet::Side / size.width();
        const int rows = SpriteSheet::Side / size.height();
        const int64_t index = int64_t{spriteId} - sheet->getFirstId();
        // A sheet's id range can be wider than its layout has room for. A 64 x 64 sheet has 36
        // places, so index 36 is refused here instead of being read past the last row.
        if (index < 0 || index >= int64_t{rows} * columns) {
            g_logger.error("Sprite id {} is out of bounds for sheet {} (offset {}, max {})", spriteId, sheet->getFile(),
                           index, rows * columns);
            return nullptr;
        }

        const int row = int(index) / columns;
        const int column = int(index) % columns;
        const size_t spriteRowBytes = size_t(size.width()) * 4;
        std::vector<uint8_t> pixels(spriteRowBytes * size_t(size.height()));
        // Skips whole sprite rows, then the sprites to the left. For 64 x 64 sprites, index 8 is
        // row 1, column 2: 64 * 1536 + 2 * 256 = byte 98816.
        const uint8_t* source = sheet->getPixels() + size_t(row) * size_t(size.height()) * RowBytes +
                                size_t(column) * spriteRowBytes;
        for (int r = 0; r < size.height(); ++r)
            std::memcpy(pixels.data() + size_t(r) * spriteRowBytes, source + size_t(r) * RowBytes, spriteRowBytes);

        // Row by row, so that the inner count has no exit to keep it from vectorising.
        int transparent = 0;
        // Counts pixels with zero alpha and stops after the row that brings the count to five or
        // more; the exact total does not matter.
        for (int r = 0; r < size.height() && transparent < 5; ++r) {
            const uint8_t* row = pixels.data() + size_t(r) * spriteRowBytes;
            for (size_t i = 3; i < spriteRowBytes; i += 4)
                transparent += row[i] == 0;
        }

        auto image = std::make_shared<Image>(size, 4, std::move(pixels));
        // Adds the flag when the image does not carry it already; fewer than five clear pixels
        // leave the image's own answer standing.
        if (!image->hasTransparentPixel() && transparent >= 5)
            image->setTransparentPixel(true);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", spriteId, e.what());
        return nullptr;
    }
}

void SpriteAppearances::saveSpriteToFile(int32_t spriteId, const std::string& file)
{
    if (!isPlainFileName(file)) {
        g_logger.error("Refused to save sprite id {}: '{}' is not a plain file name", spriteId, file);
        return;
    }
    bool loading = false;
    // No image means no file, which includes the case where another thread is still loading the
    // sheet; the call does not wait or try again.
    if (const auto image = extractSpriteImage(spriteId, loading)) {
        try {
            image->savePNG(file);
        } catch (const std::exception& e) {
            g_logger.error("Failed to save sprite id {} to '{}': {}", spriteId, file, e.what());
        }
    }
}

void SpriteAppearances::saveSheetToFileBySprite(int32_t spriteId, const std::string& file)
{
    if (!isPlainFileName(file)) {
        g_logger.error("Refused to save the sheet of sprite id {}: '{}' is not a plain file name", spriteId, file);
        return;
    }
    bool loading = false;
    const SpriteSheetPtr sheet = findSheet(spriteId, loading);
    // Id 0, an id outside every sheet and a sheet that could not be loaded all end here without a
    // file.
    if (!sheet)
        return;
    const uint8_t* pixels = sheet->getPixels();
    try {
        Image(Size(SpriteSheet::Side, SpriteSheet::Side), 4, pixels).savePNG(file);
    } catch (const std::exception& e) {
        g_logger.error("Failed to save the sheet of sprite id {} to '{}': {}", spriteId, file, e.what());
    }
}
