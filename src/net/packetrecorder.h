#pragma once
// Writes the messages a protocol sends (">") and receives ("<") to a text file in
// the "records" folder, one line each: direction, milliseconds since the recording
// began, the bytes in lower-case hexadecimal. Logic thread only.
// The first message sent is not written, nor is the login packet, so a recording
// never holds the account's credentials.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "script/luaobject.h"

namespace net {
// The folder of record files: "records" under the virtual file system's write
// directory, or under the current directory while there is none.
std::filesystem::path recordsDirectory();
// The file of a record name; none unless the name is a plain file name (no folder
// separators, no "..", not empty), so a name cannot address files elsewhere.
std::optional<std::filesystem::path> recordFilePath(std::string_view name);
} // namespace net

class PacketRecorder : public LuaObject
{
public:
    // Opening byte of the game login packet.
    static constexpr uint8_t LoginPacketOpcode = 0x0A;

    explicit PacketRecorder(std::string_view file);

    void addInputPacket(const InputMessagePtr& message);
    void addOutputPacket(const OutputMessagePtr& message);

    bool isOpen() const { return m_stream.is_open() && m_stream.good(); }
    void flush() { m_stream.flush(); }

private:
    void writeLine(char direction, const uint8_t* bytes, size_t size);

    int64_t m_startTime;
    std::ofstream m_stream;
    bool m_skipNextSent = true;
    bool m_loginSkipped = false;
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
