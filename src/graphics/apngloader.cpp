/*
 * Turns the bytes of a PNG or animated PNG into finished RGBA canvases, and writes RGBA pixels as
 * a PNG. Reading goes from readApng through decodeApng to scanChunks, which checks the chunk
 * structure and lists each frame's data. buildFrameStream then wraps a later frame's data as an
 * ordinary PNG, decodePngStream runs it through libpng, and blendApngFrame lays it over what the
 * frames before have left. Each canvas can depend on the one before it, so frames have to be
 * decoded in file order.
 */
#include "graphics/apngloader.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <istream>
#include <ostream>

#include <png.h>
#include <zlib.h>

#include "core/stdext/exception.h"

// libpng reports errors by longjmp. Each libpng call runs inside a small function
// that owns the setjmp and has only trivially destructible locals; the C++ caller
// turns a false return into PngError. No C++ object lives across a longjmp.

namespace {

// scanChunks compares a file's first eight bytes with these, and buildFrameStream puts them in
// front of the streams it makes.
constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Bounds chunk lengths and also the acTL counts. With it, length + 4 in crcMatches and frameCount
// + 1 in decodeApng cannot wrap in 32 bits.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;

// Packs four letters the way readBE32 reads a chunk's type field, so tags compare as integers and
// can be case labels. The array has five elements because of the terminating zero. "IDAT" gives
// 0x49444154.
constexpr uint32_t chunkTag(const char (&name)[5])
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t TagIHDR = chunkTag("IHDR");
constexpr uint32_t TagIDAT = chunkTag("IDAT");
constexpr uint32_t TagIEND = chunkTag("IEND");
constexpr uint32_t TagAcTL = chunkTag("acTL");
constexpr uint32_t TagFcTL = chunkTag("fcTL");
constexpr uint32_t TagFdAT = chunkTag("fdAT");

uint32_t readBE32(const uint8_t* p)
{
    // Each byte is widened to unsigned 32 bits before the shift; as an int, a first byte of 128 or
    // more would be shifted into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t readBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void appendBE32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// ---- libpng glue -----------------------------------------------------------------

struct PngReadContext
{
    // Borrowed bytes, which must outlive the reader. libpng gets the same context twice, as its
    // I/O pointer and as its error pointer.
    const uint8_t* data;
    size_t size;
    // Never exceeds size: pngReadData checks before it advances, so size - position cannot wrap.
    size_t position;
    // A fixed array, so the error callback can keep the message without allocating just before it
    // jumps.
    char error[160];
};

struct PngWriteContext
{
    std::ostream* out;
    char error[160];
};

// Copies at most 159 characters and sets the last byte itself, since strncpy leaves no terminator
// when the text fills the space. A null or empty message becomes the fallback text.
void storeError(char (&target)[160], const char* message)
{
    const char* text = (message && *message) ? message : "libpng error";
    std::strncpy(target, text, sizeof(target) - 1);
    target[sizeof(target) - 1] = '\0';
}

// libpng requires that its error handler does not return. The message is saved first, because
// after the jump ctx is what tells the caller why the small function returned false.
void pngReadError(png_structp png, png_const_charp message)
{
    if (auto* ctx = static_cast<PngReadContext*>(png_get_error_ptr(png)))
        storeError(ctx->error, message);
    png_longjmp(png, 1);
}

void pngWriteError(png_structp png, png_const_charp message)
{
    if (auto* ctx = static_cast<PngWriteContext*>(png_get_error_ptr(png)))
        storeError(ctx->error, message);
    png_longjmp(png, 1);
}

// Warnings are dropped and the work goes on; only errors end a call.
void pngWarning(png_structp, png_const_charp) {}

// Serves libpng's reads from memory. A request for more than is left is an error and not a short
// read, because libpng takes a normal return to mean that all length bytes were delivered.
void pngReadData(png_structp png, png_bytep out, size_t length)
{
    auto* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
    if (static_cast<std::ptrdiff_t>(length) < 0)
        png_error(png, "png reader overflow");
    if (length > ctx->size - ctx->position)
        png_error(png, "png reader failure");
    std::memcpy(out, ctx->data + ctx->position, length);
    ctx->position += length;
}

void pngWriteData(png_structp png, png_bytep data, size_t length)
{
    auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    // The failure is only noted inside the try, and png_error is called after it. A longjmp out of
    // the handler would skip the destruction of the caught exception, and an exception must not
    // travel through libpng's C code.
    bool failed = false;
    try {
        ctx->out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        // A stream that is not set to throw only changes its state, so both ways of failing are
        // checked.
        failed = !*ctx->out;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed)
        png_error(png, "png writer failure");
}

// Follows the pattern of pngWriteData: note the failure inside the try, raise it afterwards.
void pngFlushData(png_structp png)
{
    auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        ctx->out->flush();
        failed = !*ctx->out;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed)
        png_error(png, "png writer failure");
}

struct PngHeader
{
    uint32_t width;
    uint32_t height;
    // Channels after the transforms, not those stored in the file.
    uint32_t channels;
};

// Reads the header and sets up the transforms that turn every colour type and
// depth into 8-bit RGBA.
bool readHeaderInto(png_structp png, png_infop info, PngHeader* header)
{
    // An error in a libpng call below lands here. Nothing is read from the locals after the jump,
    // as those changed since setjmp would have indeterminate values.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // Each 16-bit sample keeps its high byte: 0x12FF becomes 0x12.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // This also scales the values: in a 1-bit image, 1 becomes 255.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // tRNS supplies real alpha. The opaque filler is added only when neither tRNS nor the colour
    // type provides alpha, so a plain grey image goes from one channel to three and, with the
    // filler, to four.
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    if (!hasTrns && !(colorType & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Has to come before png_read_update_info, which works out the final row layout from the
    // transforms set so far.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->channels = png_get_channels(png, info);
    return true;
}

// Decodes every row (every interlace pass) and reads to the end of the stream.
bool readRowsInto(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // rows needs a pointer for every row of the image, since later interlace passes return to rows
    // that earlier passes have partly filled.
    png_read_image(png, rows);
    // Reading on to the end lets an error behind the pixels fail the decode too. The null info
    // discards what those chunks hold.
    png_read_end(png, nullptr);
    return true;
}

// The vector behind rows belongs to the caller, so its destructor still runs after a libpng error.
// Sizes that libpng does not accept come back as false through the same jump.
bool writeImageFrom(png_structp png, png_infop info, uint32_t width, uint32_t height, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Frees the libpng structures on every way out of decodePngStream, a thrown PngError included. It
// cannot be copied, because two owners would free them twice.
struct PngReader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    // libpng accepts a null png here, which is the state after a failed creation; info is passed
    // on only once it exists.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Does for writePng what PngReader does for decodePngStream.
struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Decodes one complete PNG stream into out (width * height * 4 bytes, rows top to
// bottom). The stream's size must be the expected one.
void decodePngStream(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out)
{
    // Declared before reader and so destroyed after it: libpng holds pointers to ctx until the
    // reader is gone.
    PngReadContext ctx{data, size, 0, {}};
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, pngReadError, pngWarning);
    if (!reader.png)
        throw PngError("failed to create png reader");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        throw PngError("failed to create png info");
    png_set_read_fn(reader.png, &ctx, pngReadData);

    PngHeader header{};
    if (!readHeaderInto(reader.png, reader.info, &header))
        throw PngError(ctx.error);
    if (header.channels != 4)
        throw PngError("unexpected channel count");
    // out was sized from the caller's width and height, so the stream's own header must agree
    // before rows are decoded; a larger image would write past the end.
    if (header.width != width || header.height != height)
        throw PngError("invalid image dimensions");

    const size_t stride = size_t(width) * 4;
    // The row pointers lead straight into out, so no copy is needed after decoding.
    std::vector<png_bytep> rows(height);
    for (uint32_t i = 0; i < height; ++i)
        rows[i] = out + stride * i;
    if (!readRowsInto(reader.png, rows.data()))
        throw PngError(ctx.error);
}

// ---- APNG demuxing -----------------------------------------------------------------

struct Chunk
{
    uint32_t tag;
    size_t start;   // offset of the length field
    uint32_t length;
    // Skips the length and type fields, 4 bytes each.
    const uint8_t* data(const uint8_t* file) const { return file + start + 8; }
    // Payload plus the length, type and CRC fields. A 13-byte IHDR at offset 8 takes 25 bytes, so
    // the next chunk starts at 33.
    size_t total() const { return size_t(length) + 12; }
};

// What one fcTL chunk says after its sequence number. The defaults serve a default image without
// an fcTL: it is copied at the origin, and decodeApng replaces the zero width and height with the
// canvas size.
struct FrameControl
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t delayNum = 0;
    uint16_t delayDen = 100;
    // 0 leaves the frame in place, 1 clears its rectangle, 2 keeps the canvas as it was before the
    // frame. decodeApng acts on it after composing.
    uint8_t dispose = 0;
    uint8_t blend = 0;
};

struct FrameSource
{
    FrameControl control;
    bool hasControl = false;
    std::vector<size_t> dataChunks; // indices of its fdAT chunks; empty for the default image
};

// What scanChunks learns about a file. Frames refer to chunks by index and chunks to the file by
// offset, so the same bytes are needed again whenever a payload is read.
struct PngLayout
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Stays 0, as scanChunks accepts only files whose first chunk is IHDR.
    size_t ihdrChunk = 0;
    bool animated = false;
    uint32_t frameCount = 1;
    uint32_t playCount = 0;
    // Set when an animated file has no fcTL before its image data; decodeApng then decodes one
    // canvas more than frameCount.
    bool firstHidden = false;
    std::vector<Chunk> chunks;
    std::vector<size_t> sharedChunks; // copied into every frame's stream (PLTE, tRNS, ...)
    std::vector<FrameSource> frames;  // in file order, starting with the default image
};

// The CRC covers the type and the payload but not the length field, hence start + 4 and length +
// 4. The chunk must already be known to lie inside the file.
bool crcMatches(const uint8_t* file, const Chunk& chunk)
{
    const uint8_t* p = file + chunk.start + 4;
    uLong crc = crc32(0L, p, static_cast<uInt>(chunk.length + 4));
    return crc == readBE32(p + 4 + chunk.length);
}

// Works in two passes. The first walks the chunks up to IEND and proves that each lies inside the
// file; the second interprets them and needs to look only at each chunk's own length. Bytes after
// IEND are ignored.
PngLayout scanChunks(const uint8_t* file, size_t size)
{
    if (size < 8 || std::memcmp(file, PngSignature, 8) != 0)
        throw PngError("not a PNG file");

    PngLayout layout;
    size_t pos = 8;
    bool ended = false;
    while (!ended) {
        // pos never passes size, so the subtraction cannot wrap. 12 bytes is the smallest chunk,
        // one without payload.
        if (size - pos < 12)
            throw PngError("truncated chunk");
        const uint32_t length = readBE32(file + pos);
        if (length > MaxChunkLength)
            throw PngError("invalid chunk length");
        // Compared by subtraction, because pos + length could overflow where size_t has 32 bits.
        if (size - pos - 12 < length)
            throw PngError("truncated chunk");
        const Chunk chunk{readBE32(file + pos + 4), pos, length};
        layout.chunks.push_back(chunk);
        pos += chunk.total();
        ended = chunk.tag == TagIEND;
    }

    // The loop has run at least once, so front() exists.
    const Chunk& ihdr = layout.chunks.front();
    if (ihdr.tag != TagIHDR || ihdr.length != 13)
        throw PngError("missing image header");
    layout.width = readBE32(ihdr.data(file));
    layout.height = readBE32(ihdr.data(file) + 4);
    if (layout.width == 0 || layout.height == 0)
        throw PngError("invalid image dimensions");
    // Multiplied in 64 bits: 65536 x 65536 would be 0 in 32 bits and pass the test.
    if (uint64_t(layout.width) * layout.height > MaxPngPixels)
        throw PngError("image too large");

    // The default image always comes first; it has a frame control only when it is
    // part of the animation.
    layout.frames.emplace_back();
    bool seenIdat = false;
    bool idatEnded = false;
    // fcTL and fdAT chunks share one count, which starts at 0 and rises by one with each; a gap, a
    // repeat or a swap is refused.
    uint32_t nextSequence = 0;
    for (size_t i = 1; i < layout.chunks.size(); ++i) {
        const Chunk& chunk = layout.chunks[i];
        const uint8_t* data = chunk.data(file);
        switch (chunk.tag) {
        case TagIDAT:
            // Another kind of chunk after the first IDAT has set idatEnded, so a later IDAT is out
            // of place.
            if (idatEnded)
                throw PngError("image data is not contiguous");
            seenIdat = true;
            break;
        case TagIEND:
            break;
        case TagAcTL:
            // Like libpng's APNG reading: an acTL after the image data, a second
            // one, or one with a zero or out-of-range count is ignored.
            if (!crcMatches(file, chunk))
                throw PngError("CRC error in acTL");
            if (!seenIdat && !layout.animated && chunk.length == 8) {
                const uint32_t frames = readBE32(data);
                const uint32_t plays = readBE32(data + 4);
                if (frames != 0 && frames <= MaxChunkLength && plays <= MaxChunkLength) {
                    layout.animated = true;
                    layout.frameCount = frames;
                    layout.playCount = plays;
                }
            }
            break;
        case TagFcTL: {
            // Without an accepted acTL the file is read as a plain PNG, and its frame chunks are
            // passed over unchecked.
            if (!layout.animated)
                break;
            if (!crcMatches(file, chunk))
                throw PngError("CRC error in fcTL");
            if (chunk.length != 26)
                throw PngError("invalid frame control");
            if (readBE32(data) != nextSequence++)
                throw PngError("out-of-order sequence number");
            FrameControl control;
            control.width = readBE32(data + 4);
            control.height = readBE32(data + 8);
            control.x = readBE32(data + 12);
            control.y = readBE32(data + 16);
            control.delayNum = readBE16(data + 20);
            control.delayDen = readBE16(data + 22);
            control.dispose = data[24];
            control.blend = data[25];
            // Before the image data an fcTL belongs to the default image, which can have only one.
            // After it, each fcTL opens a new frame.
            if (!seenIdat) {
                if (layout.frames.front().hasControl)
                    throw PngError("invalid frame sequence");
                layout.frames.front().control = control;
                layout.frames.front().hasControl = true;
            } else {
                // The frame before must have received data by the time a new one begins. The
                // default image is exempt, as its data is in IDAT; decodeApng tests the last frame
                // it needs.
                if (layout.frames.size() > 1 && layout.frames.back().dataChunks.empty())
                    throw PngError("missing frame data");
                FrameSource frame;
                frame.control = control;
                frame.hasControl = true;
                layout.frames.push_back(std::move(frame));
            }
            break;
        }
        case TagFdAT:
            if (!layout.animated)
                break;
            if (!crcMatches(file, chunk))
                throw PngError("CRC error in fdAT");
            // The payload begins with the 4-byte sequence number, which buildFrameStream leaves
            // out.
            if (chunk.length < 4)
                throw PngError("invalid frame data");
            if (readBE32(data) != nextSequence++)
                throw PngError("out-of-order sequence number");
            // frames holds the default image from the start, so a size below 2 means that no fcTL
            // has opened a frame for this data yet.
            if (!seenIdat || layout.frames.size() < 2)
                throw PngError("frame data without frame control");
            layout.frames.back().dataChunks.push_back(i);
            break;
        default:
            // Later frames need these chunks to decode as the default image does. IHDR is excluded
            // because buildFrameStream writes one of its own.
            if (!seenIdat && chunk.tag != TagIHDR)
                layout.sharedChunks.push_back(i);
            break;
        }
        if (seenIdat && chunk.tag != TagIDAT)
            idatEnded = true;
    }
    if (!seenIdat)
        throw PngError("missing image data");

    if (layout.animated) {
        layout.firstHidden = !layout.frames.front().hasControl;
        if (!layout.firstHidden) {
            // A default image that takes part in the animation must fill the canvas, as its IDAT
            // data has the size given in IHDR.
            const FrameControl& c = layout.frames.front().control;
            if (c.x != 0 || c.y != 0 || c.width != layout.width || c.height != layout.height)
                throw PngError("invalid frame dimensions");
        }
    }
    return layout;
}

// A standalone PNG holding one animation frame: the header with the frame's size,
// the chunks shared by all frames, the frame's data as IDAT, and the end.
std::vector<uint8_t> buildFrameStream(const uint8_t* file, const PngLayout& layout, const FrameSource& frame)
{
    // The exact size: 8 for the signature, 25 for IHDR (13 + 12) and 12 for IEND. Each fdAT
    // shrinks by 4 when its sequence number goes, so out does not reallocate while it is filled.
    size_t total = 8 + 25 + 12;
    for (size_t index : layout.sharedChunks)
        total += layout.chunks[index].total();
    for (size_t index : frame.dataChunks)
        total += layout.chunks[index].total() - 4;

    std::vector<uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), PngSignature, PngSignature + 8);

    const size_t ihdrStart = out.size();
    appendBE32(out, 13);
    appendBE32(out, TagIHDR);
    appendBE32(out, frame.control.width);
    appendBE32(out, frame.control.height);
    const uint8_t* ihdr = layout.chunks[layout.ihdrChunk].data(file);
    // The last five IHDR bytes (bit depth, colour type, compression, filter, interlace) come from
    // the file; only the size is the frame's own.
    out.insert(out.end(), ihdr + 8, ihdr + 13);
    // 17 bytes are the type and the 13 of payload. The CRC is made anew because the size has been
    // replaced.
    appendBE32(out, static_cast<uint32_t>(crc32(0L, out.data() + ihdrStart + 4, 17)));

    for (size_t index : layout.sharedChunks) {
        const Chunk& chunk = layout.chunks[index];
        // Copied whole, CRC included, since nothing in them changes.
        out.insert(out.end(), file + chunk.start, file + chunk.start + chunk.total());
    }
    for (size_t index : frame.dataChunks) {
        const Chunk& chunk = layout.chunks[index];
        // Cannot wrap, since scanChunks refuses fdAT payloads under 4 bytes. A payload of 104
        // becomes an IDAT of 100.
        const uint32_t length = chunk.length - 4;
        const size_t start = out.size();
        appendBE32(out, length);
        appendBE32(out, TagIDAT);
        out.insert(out.end(), chunk.data(file) + 4, chunk.data(file) + 4 + length);
        appendBE32(out, static_cast<uint32_t>(crc32(0L, out.data() + start + 4, length + 4)));
    }
    appendBE32(out, 0);
    appendBE32(out, TagIEND);
    // An empty chunk's CRC covers just its type, the four bytes written last.
    appendBE32(out, static_cast<uint32_t>(crc32(0L, out.data() + out.size() - 4, 4)));
    return out;
}

// Reads the delay as delayNum / delayDen seconds and rounds down to whole milliseconds: 1/30 gives
// 33. A zero denominator counts as 100, so 5/0 gives 50. Longer delays stop at 65535, the most the
// result can hold. The product is at most 65535000 and fits 32 bits.
uint16_t frameDelayMs(const FrameControl& c)
{
    if (c.delayNum == 0)
        return 0;
    const uint32_t den = c.delayDen == 0 ? 100 : c.delayDen;
    const uint32_t ms = uint32_t(c.delayNum) * 1000 / den;
    return ms >= 65536 ? 65535 : uint16_t(ms);
}

} // namespace

uint32_t ApngImage::shownFrames() const
{
    // Compared before subtracting, so a cleared image gives 0. With 5 canvases read and the first
    // one hidden, the result is 4, or frameCount if that is smaller.
    const uint32_t shown = framesRead > firstFrameHidden ? framesRead - firstFrameHidden : 0;
    return std::min(shown, frameCount);
}

void blendApngFrame(uint8_t* canvas, uint32_t canvasWidth, const uint8_t* region, uint32_t regionWidth,
                    uint32_t regionHeight, uint32_t x, uint32_t y, uint8_t blendOp)
{
    const size_t rowBytes = size_t(regionWidth) * 4;
    for (uint32_t row = 0; row < regionHeight; ++row) {
        // Computed in size_t. On a canvas 10 pixels wide, the first row of a region at (2, 1)
        // starts at byte (1 * 10 + 2) * 4 = 48.
        uint8_t* dst = canvas + ((size_t(y) + row) * canvasWidth + x) * 4;
        const uint8_t* src = region + rowBytes * row;
        if (blendOp != 1) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (uint32_t i = 0; i < regionWidth; ++i, dst += 4, src += 4) {
            // Alpha 0 and 255 get shortcuts that give the same result as the formulas below.
            const uint32_t a = src[3];
            if (a == 0)
                continue;
            if (a == 255) {
                std::memcpy(dst, src, 3);
                dst[3] = 255;
                continue;
            }
            // The sum is at most 255 * 255, so the quotient fits a byte. Source 200 with alpha 128
            // over 100 gives (25600 + 12700) / 255 = 150.
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t((src[c] * a + dst[c] * (255 - a)) / 255);
            dst[3] = uint8_t(std::min<uint32_t>(255, dst[3] * (255 - a) / 255 + a));
        }
    }
}

// Builds everything in a local result and moves it into image at the end, so a throw leaves image
// cleared. data must not point into image.pixels, which is emptied before the bytes are read.
void decodeApng(const uint8_t* data, size_t length, ApngImage& image)
{
    image.clear();
    if (!data || length == 0)
        throw PngError("empty stream");

    const PngLayout layout = scanChunks(data, length);
    const uint64_t canvasPixels = uint64_t(layout.width) * layout.height;
    const size_t canvasBytes = size_t(canvasPixels) * 4;

    // A hidden default image is decoded too and takes canvas 0, so an animation of 4 frames then
    // needs 5 canvases.
    const uint32_t framesToRead = layout.animated ? layout.frameCount + (layout.firstHidden ? 1 : 0) : 1;
    // Tested before canvases are allocated, because the frame count is just a number in acTL.
    // Within the limit they take at most 67108864 bytes together.
    if (uint64_t(framesToRead) * canvasPixels > MaxPngPixels)
        throw PngError("image too large");
    // Frames beyond framesToRead are ignored. Only the last needed one is tested for data, because
    // scanChunks has tested each earlier fdAT frame when the next fcTL arrived.
    if (layout.frames.size() < framesToRead || (framesToRead > 1 && layout.frames[framesToRead - 1].dataChunks.empty()))
        throw PngError("missing frame data");

    ApngImage result;
    result.pixels.resize(canvasBytes * framesToRead);
    if (layout.animated)
        result.delays.assign(layout.frameCount, 0);

    // Carries the picture from one frame to the next. A plain PNG needs none, as its only frame is
    // decoded straight into the result.
    std::vector<uint8_t> canvas;
    std::vector<uint8_t> region;
    if (layout.animated)
        canvas.assign(canvasBytes, 0);

    // Counts the animation frames composed so far; while it is 0, the current one is the first.
    uint32_t delaysRecorded = 0;
    for (uint32_t f = 0; f < framesToRead; ++f) {
        const FrameSource& source = layout.frames[f];
        FrameControl control = source.hasControl ? source.control : FrameControl{};
        if (!source.hasControl) {
            control.width = layout.width;
            control.height = layout.height;
        }
        // x and y are tested first so that the subtractions cannot wrap. On a canvas 100 wide, x =
        // 90 leaves 10, and a width of 20 is refused. blendApngFrame relies on this check.
        if (control.width == 0 || control.height == 0 || control.x > layout.width ||
            control.width > layout.width - control.x || control.y > layout.height ||
            control.height > layout.height - control.y)
            throw PngError("invalid frame dimensions");

        const bool animationFrame = layout.animated && !(f == 0 && layout.firstHidden);
        // The first animation frame has no earlier one to blend with or return to. Its pixels are
        // copied, and a return to the previous canvas becomes clearing its rectangle.
        if (animationFrame && delaysRecorded == 0) {
            control.blend = 0;
            if (control.dispose == 2)
                control.dispose = 1;
        }

        uint8_t* composed = result.pixels.data() + canvasBytes * f;
        const bool wholeCanvas = control.width == layout.width && control.height == layout.height;
        const uint8_t* stream = data;
        size_t streamSize = length;
        std::vector<uint8_t> frameStream;
        // The file itself serves as the stream of frame 0, whose data is in IDAT. Later frames
        // have theirs in fdAT and need a stream built for them.
        if (f > 0) {
            frameStream = buildFrameStream(data, layout, source);
            stream = frameStream.data();
            streamSize = frameStream.size();
        }
        if (wholeCanvas && control.blend != 1) {
            // Copying the region over the whole canvas: decode straight into place.
            decodePngStream(stream, streamSize, control.width, control.height, composed);
        } else {
            // A smaller or blended frame is decoded apart and then laid over the carried canvas. A
            // plain PNG does not get here, so canvas has its full size.
            region.assign(size_t(control.width) * control.height * 4, 0);
            decodePngStream(stream, streamSize, control.width, control.height, region.data());
            std::memcpy(composed, canvas.data(), canvasBytes);
            blendApngFrame(composed, layout.width, region.data(), control.width, control.height, control.x,
                           control.y, control.blend);
        }

        // A hidden default image records no delay, so delays[0] belongs to the first shown frame.
        if (animationFrame && delaysRecorded < result.delays.size())
            result.delays[delaysRecorded++] = frameDelayMs(control);

        if (!layout.animated || f + 1 == framesToRead)
            continue;
        if (control.dispose == 2)
            continue; // the canvas stays as it was before this frame
        // The composed frame is copied first and its rectangle cleared only in the copy;
        // result.pixels keeps the frame as it is shown.
        std::memcpy(canvas.data(), composed, canvasBytes);
        if (control.dispose == 1) {
            for (uint32_t row = 0; row < control.height; ++row)
                std::memset(canvas.data() + ((size_t(control.y) + row) * layout.width + control.x) * 4, 0,
                            size_t(control.width) * 4);
        }
    }

    result.width = layout.width;
    result.height = layout.height;
    result.firstFrameHidden = layout.firstHidden ? 1 : 0;
    result.framesRead = framesToRead;
    result.channels = 4;
    result.colorType = 6;
    result.frameCount = layout.animated ? layout.frameCount : 1;
    result.playCount = layout.animated ? layout.playCount : 0;
    image = std::move(result);
}

int readApng(std::istream& in, ApngImage& image)
{
    image.clear();
    try {
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        in.seekg(0, std::ios::beg);
        // A failed tellg gives -1, so this covers streams that cannot seek as well as empty ones.
        if (!in || end <= 0)
            return -1;
        // Allocated inside the try, so that running out of memory also ends in -1.
        std::vector<uint8_t> bytes(static_cast<size_t>(end));
        in.read(reinterpret_cast<char*>(bytes.data()), end);
        // A short read means that the stream gave less than its length promised; a partial file is
        // not decoded.
        if (in.gcount() != end)
            return -1;
        decodeApng(bytes.data(), bytes.size(), image);
        return 0;
    } catch (const std::exception&) {
        image.clear();
        return -1;
    }
}

void writePng(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* pixels)
{
    try {
        if (width == 0 || height == 0 || !pixels)
            throw PngError("invalid image");
        // Has to outlive writer, like the context in decodePngStream.
        PngWriteContext ctx{&out, {}};
        PngWriter writer;
        writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, pngWriteError, pngWarning);
        if (!writer.png)
            throw PngError("failed to create png writer");
        writer.info = png_create_info_struct(writer.png);
        if (!writer.info)
            throw PngError("failed to create png info");
        png_set_write_fn(writer.png, &ctx, pngWriteData, pngFlushData);

        const size_t stride = size_t(width) * 4;
        std::vector<png_bytep> rows(height);
        // png_bytep is not const, but libpng only reads the rows it writes, so the caller's pixels
        // stay unchanged.
        for (uint32_t i = 0; i < height; ++i)
            rows[i] = const_cast<png_bytep>(pixels + stride * i);
        // Bytes that reached the stream before an error stay there.
        if (!writeImageFrom(writer.png, writer.info, width, height, rows.data()))
            throw PngError(ctx.error);
    } catch (const std::exception& e) {
        // PngError, a failed allocation and other standard exceptions all leave as one type with
        // one prefix.
        throw stdext::exception("failed to save PNG: {}", e.what());
    }
}
