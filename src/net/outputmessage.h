#pragma once
// The bytes of one game message to send, with checked little-endian writers. The
// body is written behind room for the header fields, which Protocol::send prepends.
// Logic thread only.
//
// Positions are kept in 32 bits: a write that ends exactly at the end of the buffer
// leaves the write position there, so the next write fails instead of wrapping over
// the header room.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "script/luaobject.h"

class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferSize = 65536;
    static constexpr uint32_t MaxStringLength = 65536;

    OutputMessage();

    void reset();
    void setBuffer(std::string_view buffer);
    std::string getBuffer() const;

    void addU8(uint8_t value) { prepareWrite(1); m_buffer[m_writePos] = value; advance(1); }
    void addU16(uint16_t value) { addLE(value); }
    void addU32(uint32_t value) { addLE(value); }
    void addU64(uint64_t value) { addLE(value); }
    void addString(std::string_view text);
    void addBytes(std::string_view bytes);
    void addBytes(const uint8_t* bytes, uint32_t size);
    void addPaddingBytes(int count, uint8_t value = 0);

    // Encrypts the key-sized block that ends at the write position in place.
    void encryptRsa();

    uint32_t getMessageSize() const { return m_messageSize; }
    // Refused (throws) when the message would reach past the end of the buffer.
    void setMessageSize(uint32_t size);
    uint32_t getWritePos() const { return m_writePos; }
    // Refused (throws) past the end of the buffer.
    void setWritePos(uint32_t position);

    // Throws "OutputMessage max buffer size reached" unless n bytes fit behind the
    // write position (and behind the message end).
    void checkWrite(uint64_t bytes) const;
    // The message size is checked too: a script may have moved the write position or
    // the size, and the bytes sent must never reach past the buffer.
    bool canWrite(uint64_t bytes) const
    {
        return m_writePos + bytes <= BufferSize && m_headerPos + static_cast<uint64_t>(m_messageSize) + bytes <= BufferSize;
    }

    // Access for the framing layer: header fields go in front of the header position.
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint32_t getHeaderPos() const { return m_headerPos; }
    void prependU8(uint8_t value) { prependLE(value); }
    void prependU16(uint16_t value) { prependLE(value); }
    void prependU32(uint32_t value) { prependLE(value); }
    // The message bytes from the header position; callers write within the message.
    uint8_t* getHeaderBuffer() { return m_buffer + m_headerPos; }
    const uint8_t* getHeaderBuffer() const { return m_buffer + m_headerPos; }

private:
    // Bytes nobody wrote are zeros when sent, never what the buffer held before:
    // everything below m_cleanEnd was written since the last reset or zeroed, and a
    // write, size or position that reaches past it zeroes the bytes in between first.
    void clearUpTo(uint64_t end)
    {
        if (end > m_cleanEnd) {
            std::memset(m_buffer + m_cleanEnd, 0, static_cast<size_t>(end - m_cleanEnd));
            m_cleanEnd = static_cast<uint32_t>(end);
        }
    }
    void prepareWrite(uint64_t bytes)
    {
        checkWrite(bytes);
        clearUpTo(m_writePos);
    }
    void advance(uint32_t bytes)
    {
        m_writePos += bytes;
        m_messageSize += bytes;
        if (m_writePos > m_cleanEnd)
            m_cleanEnd = m_writePos;
        clearUpTo(static_cast<uint64_t>(m_headerPos) + m_messageSize);
    }
    template<typename T>
    static T toLE(T value)
    {
        if constexpr (std::endian::native == std::endian::big) {
            T swapped = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                swapped |= static_cast<T>((value >> (8 * i)) & 0xFF) << (8 * (sizeof(T) - 1 - i));
            return swapped;
        }
        return value;
    }
    template<typename T>
    void addLE(T value)
    {
        prepareWrite(sizeof(T));
        value = toLE(value);
        std::memcpy(m_buffer + m_writePos, &value, sizeof(T));
        advance(sizeof(T));
    }
    template<typename T>
    void prependLE(T value);

    uint8_t m_maxHeaderSize = 8;
    uint32_t m_headerPos = 8;
    uint32_t m_writePos = 8;
    uint32_t m_messageSize = 0;
    uint32_t m_cleanEnd = 0;
    uint8_t m_buffer[BufferSize]; // cleared as it comes into use (clearUpTo)
};

using OutputMessagePtr = std::shared_ptr<OutputMessage>;
