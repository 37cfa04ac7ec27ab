#pragma once
// "packet.log": the record of each server message that failed to parse, appended
// to the file of that plain name in the write directory (the working directory
// while none is set). The file is created owner-only, never followed through a
// link, and stops growing at a size cap: a record that would pass it is left out
// with one warning. Logic thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace packetlog {

constexpr std::string_view FileName = "packet.log";
// The most the file grows to.
constexpr uint64_t MaxFileSize = 4u * 1024u * 1024u;

// The path the records go to.
std::string path();
// Appends the text (a whole record); false when it could not be written or the
// cap refused it.
bool append(std::string_view record);

} // namespace packetlog
