/*
 * Records a session as text lines, stamped with the time since the recorder was constructed. Both
 * add methods pick the payload bytes and pass them to writeLine, which formats a line and writes
 * it to the stream. Writes and flushes end in checkWrite, which logs a failure and closes the
 * stream; a closed stream turns later calls into no-ops. The path helpers in net are shared with
 * the replay side, so both resolve a name to the same file.
 */
#include "net/packetrecorder.h"

#include <cerrno>
#include <cstring>

#include <physfs.h>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stdext/exception.h"

namespace net {

std::filesystem::path recordsDirectory()
{
    const char* writeDir = PHYSFS_isInit() ? PHYSFS_getWriteDir() : nullptr;
    if (writeDir && *writeDir)
        return std::filesystem::path(writeDir) / "records";
    return std::filesystem::path("records");
}

std::optional<std::filesystem::path> recordFilePath(std::string_view name)
{
    // The explicit length 3 makes the NUL character part of the refused set; without it the view
    // would end before it. Names that merely contain "..", such as "a..b", are refused too.
    if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name == ".")
        return std::nullopt;
    return recordsDirectory() / std::filesystem::path(std::string(name));
}

std::string fileErrorText(int error) { return error != 0 ? std::strerror(error) : "failed"; }

} // namespace net

PacketRecorder::PacketRecorder(std::string_view file)
    : m_startTime(g_clock.millis())
{
    const auto path = net::recordFilePath(file);
    if (!path)
        throw stdext::exception("invalid record file name '{}'", file);
    m_path = path->string();
    // A folder that cannot be made shows in the open's error below.
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    errno = 0;
    // Binary mode keeps line ends as a single newline on every platform; an existing recording of
    // the same name is emptied.
    m_stream.open(*path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_stream.is_open())
        throw stdext::exception("unable to open record file '{}': {}", m_path, net::fileErrorText(errno));
}

PacketRecorder::~PacketRecorder()
{
    // Lines still buffered reach the file here; a failure is said, not swallowed.
    if (m_stream.is_open())
        flush();
}

void PacketRecorder::flush()
{
    if (!m_stream.is_open())
        return;
    errno = 0;
    m_stream.flush();
    checkWrite(errno);
}

void PacketRecorder::checkWrite(int error)
{
    if (m_stream.good())
        return;
    g_logger.error("unable to write record file '{}': {}; recording stopped", m_path, net::fileErrorText(error));
    // Closing makes isOpen false, so later packets return early and the error is not logged again.
    m_stream.close();
}

void PacketRecorder::addInputPacket(const InputMessagePtr& message)
{
    // From the read position: the payload the parsers read, including the padding
    // count that stays in front of an unencrypted block-framed message, so a replay
    // hands the parsers exactly what the live connection did.
    const uint32_t start = message->getReadPos();
    // Both ends are buffer positions: with header position 2, size 20 and read position 8, the
    // payload is bytes 8 to 21, 14 in all.
    const uint32_t end = message->getHeaderPos() + message->getMessageSize();
    // Tested before subtracting, since the unsigned difference would wrap to a huge size; such a
    // message becomes a line without bytes.
    if (end <= start)
        writeLine('<', nullptr, 0);
    else
        writeLine('<', message->data() + start, end - start);
}

void PacketRecorder::addOutputPacket(const OutputMessagePtr& message)
{
    // Protocol::send calls this before framing, so the bytes start with the opcode and carry no
    // size, checksum or encryption.
    const uint8_t* bytes = message->getHeaderBuffer();
    const uint32_t size = message->getMessageSize();
    const bool isLogin = size > 0 && bytes[0] == LoginPacketOpcode;

    // The first message is left out whatever it holds. If it was the login packet, that is noted,
    // and later messages opening with 0x0A are written.
    if (m_skipNextSent) {
        m_skipNextSent = false;
        m_loginSkipped = m_loginSkipped || isLogin;
        return;
    }
    // Otherwise the first later message opening with 0x0A is left out, once: after a world name
    // line and a login, a third message with that byte is recorded.
    if (isLogin && !m_loginSkipped) {
        m_loginSkipped = true;
        return;
    }
    writeLine('>', bytes, size);
}

void PacketRecorder::writeLine(char direction, const uint8_t* bytes, size_t size)
{
    if (!m_stream.is_open())
        return;
    static constexpr char Digits[] = "0123456789abcdef";
    fmt::memory_buffer line;
    // Bytes 0A FF received 120 ms after the start become "< 120 0aff".
    fmt::format_to(std::back_inserter(line), "{} {} ", direction, g_clock.millis() - m_startTime);
    line.reserve(line.size() + size * 2 + 1);
    for (size_t i = 0; i < size; ++i) {
        line.push_back(Digits[bytes[i] >> 4]);
        line.push_back(Digits[bytes[i] & 0x0F]);
    }
    line.push_back('\n');
    errno = 0;
    m_stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    checkWrite(errno);
}
