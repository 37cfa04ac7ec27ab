/*
 * Builds one outgoing message in a fixed buffer: body bytes are appended at the write position,
 * and header fields go in front of the header position afterwards. Writers check the room first,
 * zero any gap, copy, then advance position and size together. Prepending grows the same size, so
 * header position plus message size marks the end of what is sent.
 */
#include "net/outputmessage.h"

#include "core/crypt.h"
#include "core/stdext/exception.h"
#include "net/sessioninfo.h"

OutputMessage::OutputMessage()
{
    reset();
}

void OutputMessage::reset()
{
    m_maxHeaderSize = net::maxHeaderSizeFor(net::clientVersion());
    m_headerPos = m_maxHeaderSize;
    m_writePos = m_maxHeaderSize;
    m_messageSize = 0;
    // Marks the old contents as stale without touching the 64 KiB buffer; clearUpTo zeroes them
    // once a position or size reaches past them.
    m_cleanEnd = 0;
}

void OutputMessage::setBuffer(std::string_view buffer)
{
    reset();
    addBytes(buffer);
}

std::string OutputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer + m_headerPos), m_messageSize);
}

void OutputMessage::addString(std::string_view text)
{
    if (text.size() > MaxStringLength)
        throw stdext::exception("string length > {}", MaxStringLength);
    // Length and text are checked together, so a text that does not fit leaves no lone length
    // behind: "abc" needs 2 + 3 = 5 bytes.
    checkWrite(2 + static_cast<uint64_t>(text.size()));
    addU16(static_cast<uint16_t>(text.size()));
    addBytes(text);
}

void OutputMessage::addBytes(std::string_view bytes)
{
    addBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

void OutputMessage::addBytes(const uint8_t* bytes, uint32_t size)
{
    prepareWrite(size);
    if (size > 0)
        std::memcpy(m_buffer + m_writePos, bytes, size);
    advance(size);
}

void OutputMessage::addPaddingBytes(int count, uint8_t value)
{
    if (count <= 0)
        return;
    prepareWrite(static_cast<uint64_t>(count));
    std::memset(m_buffer + m_writePos, value, static_cast<size_t>(count));
    advance(static_cast<uint32_t>(count));
}

void OutputMessage::encryptRsa()
{
    // The caller has written exactly one key-sized block as the last thing.
    const int size = g_crypt.rsaGetSize();
    if (size < 0 || m_messageSize < static_cast<uint32_t>(size) || m_writePos < static_cast<uint32_t>(size))
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    // setWritePos may have moved the position past the written bytes; that gap must be zeros
    // before it is encrypted.
    clearUpTo(m_writePos);
    if (!g_crypt.rsaEncrypt(m_buffer + m_writePos - size, size))
        throw stdext::exception("rsa encryption failed");
}

void OutputMessage::setMessageSize(uint32_t size)
{
    if (static_cast<uint64_t>(m_headerPos) + size > BufferSize)
        throw stdext::exception("OutputMessage max buffer size reached");
    m_messageSize = size;
    clearUpTo(static_cast<uint64_t>(m_headerPos) + size);
}

void OutputMessage::setWritePos(uint32_t position)
{
    if (position > BufferSize)
        throw stdext::exception("OutputMessage max buffer size reached");
    m_writePos = position;
}

void OutputMessage::checkWrite(uint64_t bytes) const
{
    if (!canWrite(bytes))
        throw stdext::exception("OutputMessage max buffer size reached");
}

template<typename T>
void OutputMessage::prependLE(T value)
{
    if (m_headerPos < sizeof(T))
        throw stdext::exception("OutputMessage max buffer size reached");
    // After a reset m_cleanEnd is 0, and a later clear starting there would wipe the new field;
    // this moves it past the field first.
    clearUpTo(m_headerPos);
    m_headerPos -= sizeof(T);
    value = toLE(value);
    std::memcpy(m_buffer + m_headerPos, &value, sizeof(T));
    m_messageSize += sizeof(T);
}

// The header's inline prepend methods need these instantiations, as the template body is defined
// here.
template void OutputMessage::prependLE<uint8_t>(uint8_t);
template void OutputMessage::prependLE<uint16_t>(uint16_t);
template void OutputMessage::prependLE<uint32_t>(uint32_t);
