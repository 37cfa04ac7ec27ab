#include "net/inputmessage.h"

#include <algorithm>
#include <cmath>

#include "core/crypt.h"
#include "core/stdext/exception.h"
#include "net/sessioninfo.h"

InputMessage::InputMessage()
{
    reset();
}

void InputMessage::reset()
{
    m_maxHeaderSize = net::maxHeaderSizeFor(net::clientVersion());
    m_headerPos = m_maxHeaderSize;
    m_readPos = m_maxHeaderSize;
    m_messageSize = 0;
}

void InputMessage::setBuffer(const std::string& buffer)
{
    reset();
    if (buffer.size() > BufferSize - m_maxHeaderSize)
        throw stdext::exception("InputMessage max buffer size reached");
    std::memcpy(m_buffer + m_headerPos, buffer.data(), buffer.size());
    m_messageSize = static_cast<uint32_t>(buffer.size());
}

std::string InputMessage::getBuffer() const
{
    // The size never reaches past the buffer (setMessageSize and fillBuffer refuse it).
    return std::string(reinterpret_cast<const char*>(m_buffer + m_headerPos), m_messageSize);
}

std::string InputMessage::getString() { return std::string(getStringView()); }

std::string_view InputMessage::getStringView()
{
    const uint16_t length = getU16();
    checkRead(length);
    const std::string_view text(reinterpret_cast<const char*>(m_buffer + m_readPos), length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    const uint8_t precision = getU8();
    const uint32_t value = getU32();
    const int32_t signedValue = static_cast<int32_t>(value - 0x7FFFFFFFu);
    const double factor = precision == 2 ? 0.01 : std::pow(10.0, -static_cast<double>(precision));
    return static_cast<double>(signedValue) * factor;
}

std::vector<uint8_t> InputMessage::peekBytes(int bytes) const
{
    const int unread = getUnreadSize();
    if (bytes <= 0 || unread <= 0)
        return {};
    // The unread bytes always lie inside the buffer, but a skipped position may not.
    const int64_t inBuffer = static_cast<int64_t>(BufferSize) - m_readPos;
    const int64_t count = std::min<int64_t>({bytes, unread, inBuffer});
    if (count <= 0)
        return {};
    return std::vector<uint8_t>(m_buffer + m_readPos, m_buffer + m_readPos + count);
}

bool InputMessage::decryptRsa(int size)
{
    checkRead(size);
    // The block counts as decrypted only when it is exactly one key long and the
    // private-key operation succeeded; anything else is reported as a failure rather
    // than as a valid block.
    const bool decrypted = size > 0 && size == g_crypt.rsaGetSize() && g_crypt.rsaDecrypt(m_buffer + m_readPos, size);
    const bool leadingZero = getU8() == 0;
    return decrypted && leadingZero;
}

bool InputMessage::canRead(int64_t bytes) const
{
    const int64_t readSize = static_cast<int64_t>(m_readPos) - m_headerPos;
    return bytes >= 0 && readSize + bytes <= static_cast<int64_t>(m_messageSize) &&
           static_cast<int64_t>(m_readPos) + bytes <= BufferSize;
}

void InputMessage::checkRead(int64_t bytes) const
{
    if (!canRead(bytes))
        throw stdext::exception("InputMessage eof reached");
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint32_t size)
{
    // The message size must stay inside the buffer too, or getBuffer would read past it.
    if (static_cast<uint64_t>(m_readPos) + size > BufferSize ||
        static_cast<uint64_t>(m_headerPos) + m_messageSize + size > BufferSize)
        throw stdext::exception("InputMessage max buffer size reached");
    std::memcpy(m_buffer + m_readPos, bytes, size);
    m_messageSize += size;
}

void InputMessage::setHeaderPos(uint32_t position)
{
    if (position > BufferSize)
        throw stdext::exception("InputMessage max buffer size reached");
    m_headerPos = position;
    m_readPos = position;
}

void InputMessage::setReadPos(uint32_t position)
{
    if (position > BufferSize)
        throw stdext::exception("InputMessage max buffer size reached");
    m_readPos = position;
}

void InputMessage::setMessageSize(uint32_t size)
{
    if (static_cast<uint64_t>(m_headerPos) + size > BufferSize)
        throw stdext::exception("InputMessage max buffer size reached");
    m_messageSize = size;
}
