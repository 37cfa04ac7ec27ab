#pragma once
// The bytes of one received game message with checked little-endian readers.
// The protocol consumes the header fields and leaves the read position on the first
// payload byte; parsers and scripts then read typed values. Logic thread only.
//
// Positions are kept in 32 bits so that an access ending exactly at the end of the
// buffer leaves the position there (no wrap to 0): a later read fails its check and
// eof() stays true.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/luaobject.h"

class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferSize = 65536;

    InputMessage();

    // Positions by the current client version, size 0.
    void reset();
    void setBuffer(const std::string& buffer);
    std::string getBuffer() const;

    // Checked like a read: skipping past the end throws and moves nothing.
    void skipBytes(uint16_t bytes)
    {
        checkRead(bytes);
        m_readPos += bytes;
    }

    uint8_t getU8() { checkRead(1); return m_buffer[m_readPos++]; }
    uint16_t getU16() { return getLE<uint16_t>(); }
    uint32_t getU32() { return getLE<uint32_t>(); }
    uint64_t getU64() { return getLE<uint64_t>(); }
    std::string getString();
    // The same text where it lies in the message's buffer, valid while the message
    // is neither read into again nor released: for a text only passed on.
    std::string_view getStringView();
    double getDouble();

    uint8_t peekU8() { checkRead(1); return m_buffer[m_readPos]; }
    uint16_t peekU16() { return peekLE<uint16_t>(); }
    uint32_t peekU32() { return peekLE<uint32_t>(); }
    uint64_t peekU64() { return peekLE<uint64_t>(); }
    std::vector<uint8_t> peekBytes(int bytes) const;

    // Decrypts a key-sized RSA block in place at the read position, then reads one
    // byte; true only when the block was decrypted and that byte is 0.
    bool decryptRsa(int size);

    int getReadSize() const { return static_cast<int>(m_readPos) - static_cast<int>(m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_messageSize) - getReadSize(); }
    uint32_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return getReadSize() >= static_cast<int>(m_messageSize); }

    // Throws "InputMessage eof reached" unless n more bytes lie inside the message
    // and the buffer; the position is left unchanged.
    void checkRead(int64_t bytes) const;
    bool canRead(int64_t bytes) const;

    // Loads received bytes at the read position and counts them in the message size.
    void fillBuffer(const uint8_t* bytes, uint32_t size);

    // Access for the framing layer.
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    // Places header and read position together (before loading a frame).
    void setHeaderPos(uint32_t position);
    void setReadPos(uint32_t position);
    // Message end measured from the header position; refused past the buffer end.
    void setMessageSize(uint32_t size);
    uint8_t* data() { return m_buffer; }
    const uint8_t* data() const { return m_buffer; }

private:
    template<typename T>
    T peekLE() const
    {
        checkRead(sizeof(T));
        T value;
        std::memcpy(&value, m_buffer + m_readPos, sizeof(T));
        return fromLE(value);
    }
    template<typename T>
    T getLE()
    {
        T value = peekLE<T>();
        m_readPos += sizeof(T);
        return value;
    }
    template<typename T>
    static T fromLE(T value)
    {
        if constexpr (std::endian::native == std::endian::big) {
            T swapped = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                swapped |= static_cast<T>((value >> (8 * i)) & 0xFF) << (8 * (sizeof(T) - 1 - i));
            return swapped;
        }
        return value;
    }

    uint8_t m_maxHeaderSize = 8;
    uint32_t m_headerPos = 8;
    uint32_t m_readPos = 8;
    uint32_t m_messageSize = 0;
    uint8_t m_buffer[BufferSize]{};
};

using InputMessagePtr = std::shared_ptr<InputMessage>;
