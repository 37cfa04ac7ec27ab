/*
 * Serves one stream interface from two backings: an open PhysFS handle, or a byte vector with a
 * position of its own. The read, write, seek, tell and size calls pick the backing by m_caching,
 * which cache() or the memory constructor sets and nothing clears. Before a PhysFS call the handle
 * goes through liveHandle, which compares the generation stored in the stream with a global
 * counter, so a handle from an ended file system counts as absent. Failures are raised through
 * throwError as stdext::exception. Bytes written in memory mode reach the file when flush runs.
 */
#include "core/filestream.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <physfs.h>

#include "core/stdext/exception.h"

namespace {
// Bumped at every shutdown of the file system, read by any thread that uses a stream.
std::atomic<uint32_t> g_fileSystemGeneration{0};

std::string lastFileSystemError()
{
    // PhysFS resets the stored code when it is read, so this must come right after the failed call
    // and gives the text once.
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}
} // namespace

// The generation is taken here and not refreshed later, which ties the handle to the file system
// run it was opened in.
FileStream::FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable)
    : m_name(std::move(name)), m_fileHandle(fileHandle), m_writeable(writeable),
      m_fileSystemGeneration(g_fileSystemGeneration.load(std::memory_order_acquire))
{
}

// There is no handle and m_writeable stays false, so flush throws here, while writes still change
// the buffer.
FileStream::FileStream(std::string name, std::string_view data)
    : m_buffer(data.begin(), data.end()), m_name(std::move(name)), m_caching(true)
{
}

FileStream::~FileStream()
{
    // After the application's teardown the file system is gone and the handle with it.
    if (m_fileHandle && !liveHandle())
        return;
    // An exception leaving a destructor would end the program, so a failed close is dropped; call
    // close() directly to learn of it.
    try {
        close();
    } catch (const stdext::exception&) {
    }
}

PHYSFS_File* FileStream::liveHandle() const
{
    // The file system's teardown closed every handle: one kept past it, even into a
    // later start of the file system, is only a name.
    const bool live = m_fileHandle && PHYSFS_isInit() &&
                      m_fileSystemGeneration == g_fileSystemGeneration.load(std::memory_order_acquire);
    return live ? m_fileHandle : nullptr;
}

void FileStream::fileSystemEnding()
{
    // A counter and not a flag: a stream made at 0 sees 1 after a shutdown and stays dead even
    // once PhysFS is started again.
    g_fileSystemGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void FileStream::throwError(std::string_view message, bool withFileSystemError) const
{
    std::string text = fmt::format("in file '{}': {}", m_name, message);
    if (withFileSystemError)
        text += ": " + lastFileSystemError();
    throw stdext::exception(std::move(text));
}

void FileStream::cache()
{
    // Set before the early return, so a writeable stream also switches to memory mode. It keeps
    // its handle as the target for flush, and the file's present content is not loaded.
    m_caching = true;
    if (m_writeable || !liveHandle())
        return;

    const PHYSFS_sint64 current = PHYSFS_tell(m_fileHandle);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    // The memory position is 32 bits wide: a longer file cannot be addressed in memory.
    if (current < 0 || length < 0 || length > std::numeric_limits<uint32_t>::max() ||
        !PHYSFS_seek(m_fileHandle, 0))
        throwError("unable to read file data", true);
    m_buffer.resize(static_cast<size_t>(length));
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_fileHandle, m_buffer.data(), static_cast<PHYSFS_uint64>(length));
    if (got < 0)
        throwError("unable to read file data", true);
    m_buffer.resize(static_cast<size_t>(got));
    // Reading goes on where the file stood: at 10 of 100 bytes the position becomes 10, but if
    // just 6 bytes arrived it becomes 6. This keeps m_position within the buffer, which the
    // unsigned subtractions elsewhere depend on.
    m_position = static_cast<uint32_t>(std::min<PHYSFS_sint64>(current, got));

    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
}

void FileStream::close()
{
    if (liveHandle()) {
        PHYSFS_File* handle = m_fileHandle;
        // Cleared before the call, so that after a throw the destructor does not close the same
        // handle again.
        m_fileHandle = nullptr;
        if (!PHYSFS_close(handle)) {
            m_buffer.clear();
            m_position = 0;
            throwError("close failed", true);
        }
    }
    // Also forgets a stale handle, which the branch above skipped.
    m_fileHandle = nullptr;
    m_buffer.clear();
    m_position = 0;
}

void FileStream::flush()
{
    if (!m_writeable)
        throwError("filestream is not writeable");
    if (!liveHandle())
        return;
    // The whole buffer is written from offset 0, so a second flush overwrites the same bytes
    // instead of appending them.
    if (m_caching) {
        if (!PHYSFS_seek(m_fileHandle, 0))
            throwError("flush seek failed", true);
        const PHYSFS_sint64 written = PHYSFS_writeBytes(m_fileHandle, m_buffer.data(), m_buffer.size());
        if (written < 0 || static_cast<uint64_t>(written) != m_buffer.size())
            throwError("flush write failed", true);
    }
    if (!PHYSFS_flush(m_fileHandle))
        throwError("flush failed", true);
}

uint32_t FileStream::read(void* destination, uint32_t elementSize, uint32_t count)
{
    if (!m_caching) {
        if (!liveHandle())
            throwError("read failed");
        // Widened before multiplying: 65536 elements of 65536 bytes would wrap to 0 in 32 bits.
        const uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
        const PHYSFS_sint64 got = PHYSFS_readBytes(m_fileHandle, destination, wanted);
        if (got < 0)
            throwError("read failed", true);
        // Element size 1 (every caller) gives the byte count.
        return elementSize == 0 ? count : static_cast<uint32_t>(static_cast<uint64_t>(got) / elementSize);
    }

    if (elementSize == 0)
        return count;
    const uint32_t remaining = static_cast<uint32_t>(m_buffer.size() - m_position);
    // Rounds down to whole elements: with 10 bytes left, size 4 and count 5, it copies 2 elements,
    // moves on by 8 and leaves 2 bytes unread.
    const uint32_t whole = std::min<uint32_t>(count, remaining / elementSize);
    const size_t bytes = static_cast<size_t>(whole) * elementSize;
    if (bytes > 0)
        std::memcpy(destination, m_buffer.data() + m_position, bytes);
    m_position += static_cast<uint32_t>(bytes);
    return whole;
}

void FileStream::memoryWrite(const void* data, uint32_t count)
{
    // The sum is made in 64 bits so that passing the 32-bit position range is noticed before
    // anything changes.
    const uint64_t end = static_cast<uint64_t>(m_position) + count;
    if (end > std::numeric_limits<uint32_t>::max())
        throwError("write failed");
    // Grows but never shrinks: 3 bytes written at position 4 of a 10-byte buffer replace bytes 4
    // to 6 and the size stays 10.
    if (m_buffer.size() < end)
        m_buffer.resize(static_cast<size_t>(end));
    if (count > 0)
        std::memcpy(m_buffer.data() + m_position, data, count);
    m_position = static_cast<uint32_t>(end);
}

void FileStream::write(const void* data, uint32_t count)
{
    if (m_caching)
        return memoryWrite(data, count);
    if (!liveHandle())
        throwError("write failed");
    const PHYSFS_sint64 written = PHYSFS_writeBytes(m_fileHandle, data, count);
    if (written != static_cast<PHYSFS_sint64>(count))
        throwError("write failed", true);
}

void FileStream::seek(uint32_t position)
{
    if (m_caching) {
        // The end itself is a valid position; anything past it would break the rule that
        // m_position never exceeds the buffer size.
        if (position > m_buffer.size())
            throwError("seek failed");
        m_position = position;
        return;
    }
    if (!liveHandle())
        throwError("seek failed");
    if (!PHYSFS_seek(m_fileHandle, position))
        throwError("seek failed", true);
}

uint64_t FileStream::tell()
{
    if (m_caching)
        return m_position;
    if (!liveHandle())
        return 0;
    const PHYSFS_sint64 position = PHYSFS_tell(m_fileHandle);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t FileStream::size()
{
    if (m_caching)
        return m_buffer.size();
    if (!liveHandle())
        return 0;
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

uint64_t FileStream::getLESlow(size_t bytes)
{
    if (!m_caching)
        return fileGetLE(bytes);
    // In memory mode the inline getters come here when the field does not fit in what is left. The
    // position has not moved, so the failed read consumes nothing.
    throwError("read failed");
}

uint64_t FileStream::fileGetLE(size_t bytes)
{
    if (!liveHandle())
        throwError("read failed");
    int ok = 0;
    uint64_t value = 0;
    switch (bytes) {
    case 1: {
        uint8_t v = 0;
        ok = PHYSFS_readBytes(m_fileHandle, &v, 1) == 1;
        value = v;
        break;
    }
    case 2: {
        PHYSFS_uint16 v = 0;
        ok = PHYSFS_readULE16(m_fileHandle, &v);
        value = v;
        break;
    }
    case 4: {
        PHYSFS_uint32 v = 0;
        ok = PHYSFS_readULE32(m_fileHandle, &v);
        value = v;
        break;
    }
    // Width 8; the getters pass 1, 2, 4 or 8.
    default: {
        PHYSFS_uint64 v = 0;
        ok = PHYSFS_readULE64(m_fileHandle, &v);
        value = v;
        break;
    }
    }
    if (!ok)
        throwError("read failed", true);
    return value;
}

void FileStream::fileAddLE(uint64_t value, size_t bytes)
{
    if (!liveHandle())
        throwError("write failed");
    int ok = 0;
    // Width 1 has no case because addU8 writes its byte itself.
    switch (bytes) {
    case 2: ok = PHYSFS_writeULE16(m_fileHandle, static_cast<PHYSFS_uint16>(value)); break;
    case 4: ok = PHYSFS_writeULE32(m_fileHandle, static_cast<PHYSFS_uint32>(value)); break;
    default: ok = PHYSFS_writeULE64(m_fileHandle, value); break;
    }
    if (!ok)
        throwError("write failed", true);
}

std::string FileStream::getString()
{
    // The prefix is consumed even if a check below throws. In memory, 03 00 61 62 63 gives "abc"
    // and moves the position by 5.
    const uint16_t length = getU16();
    if (length == 0)
        return {};
    if (length > MaxStringLength)
        throwError("[FileStream::getString] - Read failed because string is too big");

    std::string text(length, '\0');
    if (m_fileHandle) {
        if (!liveHandle())
            throwError("read failed");
        if (PHYSFS_readBytes(m_fileHandle, text.data(), length) != length)
            throwError("read failed", true);
        return text;
    }
    if (m_buffer.size() - m_position < length)
        throwError("[FileStream::getString] - Read failed");
    std::memcpy(text.data(), m_buffer.data() + m_position, length);
    m_position += length;
    return text;
}

void FileStream::addU8(uint8_t value)
{
    if (m_caching)
        return memoryWrite(&value, 1);
    if (!liveHandle())
        throwError("write failed");
    if (PHYSFS_writeBytes(m_fileHandle, &value, 1) != 1)
        throwError("write failed", true);
}

void FileStream::addString(std::string_view value)
{
    // Checked before the prefix goes out, so a refused text leaves the stream unchanged. The bound
    // is what 16 bits can count, 65535, while getString has its own lower one.
    if (value.size() > std::numeric_limits<uint16_t>::max())
        throwError(fmt::format("[FileStream::addString] - string length > {}", std::numeric_limits<uint16_t>::max()));
    addU16(static_cast<uint16_t>(value.size()));
    write(value.data(), static_cast<uint32_t>(value.size()));
}
