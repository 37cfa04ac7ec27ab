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
#include <string>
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
// The text of an errno value after a failed file operation ("failed" when the
// library left none).
std::string fileErrorText(int error);
} // namespace net

class PacketRecorder : public LuaObject
{
public:
    // Opening byte of the game login packet.
    static constexpr uint8_t LoginPacketOpcode = 0x0A;

    // Opens (truncates) the record file of that name. Throws stdext::exception when
    // the name is not a plain file name or the file cannot be opened, so a session
    // asked to record never runs unrecorded.
    explicit PacketRecorder(std::string_view file);
    ~PacketRecorder() override;

    void addInputPacket(const InputMessagePtr& message);
    void addOutputPacket(const OutputMessagePtr& message);

    // False once a write failed: the error is logged once and recording stops (the
    // session goes on; it is not the recorder's to end).
    bool isOpen() const { return m_stream.is_open(); }
    void flush();

private:
    void writeLine(char direction, const uint8_t* bytes, size_t size);
    // Ends the recording after a failed write, with the error in the log.
    void checkWrite(int error);

    int64_t m_startTime;
    std::string m_path;
    std::ofstream m_stream;
    bool m_skipNextSent = true;
    bool m_loginSkipped = false;
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
