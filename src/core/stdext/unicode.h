#pragma once
// Character-set conversions. Texts are UTF-8 inside the client; "wide" text is
// UTF-16 in 16-bit units.
#include <string>
#include <string_view>

namespace stdext {

// Each byte becomes the code point of the same value.
std::string latin1_to_utf8(std::string_view text);
// Keeps the code points below 256 that are not control characters (tab, line feed
// and carriage return are kept). Malformed UTF-8 throws the UTF-8 library's
// exception (a std::exception).
std::string utf8_to_latin1(std::string_view text);
// Code points above 0xFFFF become surrogate pairs; malformed UTF-8 gives an empty
// result.
std::u16string utf8_to_utf16(std::string_view text);
// Surrogate pairs are joined; an unpaired surrogate throws the UTF-8 library's
// invalid-UTF-16 exception (a std::exception).
std::string utf16_to_utf8(std::u16string_view text);

} // namespace stdext
