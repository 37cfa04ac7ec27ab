#pragma once
// A file of the virtual file system, or after cache() an in-memory copy of it with a
// position of its own. All multi-byte integers are little-endian. A stream has no
// lock: one thread uses it at a time (loaders on pool threads own their streams).
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PHYSFS_File;

class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    // File mode over an open handle (the stream takes ownership of it).
    FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable);
    // Memory mode over bytes that never were a file (downloads served from memory).
    FileStream(std::string name, std::string_view data);
    ~FileStream();

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();
    // Reads up to count elements of elementSize bytes; returns the whole elements read.
    uint32_t read(void* destination, uint32_t elementSize, uint32_t count = 1);
    void write(const void* data, uint32_t count);
    void seek(uint32_t position);
    void skip(uint32_t count) { seek(static_cast<uint32_t>(tell()) + count); }
    uint64_t tell();
    uint64_t size();

    // Memory mode is the hot path of the sprite and map loaders: one bounds check,
    // inline. A file-mode stream holds no bytes in memory, so it always fails that
    // check and takes the out-of-line path, which also raises the errors.
    uint8_t getU8()
    {
        const size_t position = m_position;
        if (position >= m_buffer.size()) [[unlikely]]
            return static_cast<uint8_t>(getLESlow(1));
        m_position = static_cast<uint32_t>(position + 1);
        return m_buffer.data()[position];
    }
    uint16_t getU16() { return getLE<uint16_t>(); }
    uint32_t getU32() { return getLE<uint32_t>(); }
    uint64_t getU64() { return getLE<uint64_t>(); }
    std::string getString();

    void addU8(uint8_t value);
    void addU16(uint16_t value) { addLE(value); }
    void addU32(uint32_t value) { addLE(value); }
    void addU64(uint64_t value) { addLE(value); }
    // A 16-bit byte count, then the bytes.
    void addString(std::string_view value);

    const std::string& name() const { return m_name; }
    bool isWriteable() const { return m_writeable; }
    bool isCaching() const { return m_caching; }
    bool isOpen() const { return m_fileHandle != nullptr; }
    // The memory copy (memory mode) or the bytes written so far.
    const std::vector<uint8_t>& buffer() const { return m_buffer; }

    // The longest text getString accepts.
    static constexpr uint32_t MaxStringLength = 8191;

    [[noreturn]] void throwError(std::string_view message, bool withFileSystemError = false) const;

    // Called by the resource manager before it shuts the file system down: the handles
    // of every stream made until then are closed with it and never used again.
    static void fileSystemEnding();

private:
    template<typename T>
    T getLE()
    {
        // Locals and one unaligned load: byte-wise access through the buffer would
        // make the compiler reload the position after every byte.
        const size_t position = m_position;
        if (m_buffer.size() - position < sizeof(T)) [[unlikely]]
            return static_cast<T>(getLESlow(sizeof(T)));
        T value;
        std::memcpy(&value, m_buffer.data() + position, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) {
            T swapped = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                swapped |= static_cast<T>(((value >> (8 * i)) & 0xFF) << (8 * (sizeof(T) - 1 - i)));
            value = swapped;
        }
        m_position = static_cast<uint32_t>(position + sizeof(T));
        return value;
    }

    template<typename T>
    void addLE(T value)
    {
        if (!m_caching)
            return fileAddLE(value, sizeof(T));
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        memoryWrite(bytes, sizeof(T));
    }

    // The open handle, or null when there is none or the file system is gone.
    PHYSFS_File* liveHandle() const;
    // A field the memory fast path could not serve: file mode, or too few bytes left.
    uint64_t getLESlow(size_t bytes);
    uint64_t fileGetLE(size_t bytes);
    void fileAddLE(uint64_t value, size_t bytes);
    void memoryWrite(const void* data, uint32_t count);

    std::vector<uint8_t> m_buffer;
    std::string m_name;
    PHYSFS_File* m_fileHandle = nullptr;
    uint32_t m_position = 0;
    bool m_writeable = false;
    bool m_caching = false;
    // The file system's lifetime the handle belongs to (see fileSystemEnding).
    uint32_t m_fileSystemGeneration = 0;
};

using FileStreamPtr = std::shared_ptr<FileStream>;
