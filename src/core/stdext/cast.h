#pragma once
// Conversions of text to numbers, sizes, points, rectangles and colours. Every
// conversion takes the whole text: it fails unless all of it was read.
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "core/rect.h"
#include "core/stdext/exception.h"

class Color;

namespace stdext {

// Digits with at most one leading '-'; an empty text and a lone "-" read as 0.
// A value outside the 32-bit range fails.
bool try_cast(std::string_view text, int32_t& out);
// Digits with at most one leading '-' and at most one '.' that is neither the
// first nor the last character; an empty text reads as 0.
bool try_cast(std::string_view text, double& out);

// The stream rule: the text is read with formatted stream input (leading white
// space skipped, values separated by white space) and the conversion succeeds
// only when no read failed and the input ended exactly at the end of the text.
// A value that does not fit its type fails.
template<typename T>
bool stream_cast(std::string_view text, T& out)
{
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    T value{};
    if (!(in >> value))
        return false;
    if (!in.eof() && in.peek() != std::char_traits<char>::eof())
        return false;
    out = std::move(value);
    return true;
}

bool try_cast(std::string_view text, int16_t& out);
bool try_cast(std::string_view text, TSize<int>& out); // width, then height
bool try_cast(std::string_view text, TPoint<int>& out); // x, then y
bool try_cast(std::string_view text, TRect<int>& out); // x, y, width, height
// The colour notations of Color; a malformed notation fails, it never throws.
bool try_cast(std::string_view text, Color& out);
inline bool try_cast(std::string_view text, std::string& out)
{
    out.assign(text);
    return true;
}
// Any other streamable type goes by the stream rule.
template<typename T>
bool try_cast(std::string_view text, T& out)
{
    return stream_cast(text, out);
}

// The value, or stdext::cast_exception. A colour starts as opaque white.
template<typename T>
T cast(std::string_view text)
{
    T value{};
    if (!try_cast(text, value))
        throw_cast_exception();
    return value;
}

// A 32-bit integer by the stream rule, or the default when that fails.
int32_t cast_or_default(std::string_view text, int32_t defaultValue);

// x, y, width and height by the stream rule, giving x2 = x + width - 1 and
// y2 = y + height - 1.
bool parse_rect(std::string_view text, TRect<int>& out);

// Reads a number from any text, never failing: characters other than digits, '-'
// and '.' are ignored, a '-' before the first digit negates, and the first digit
// after the point rounds away from zero at 5 or more. No digit gives 0.
int64_t to_rounded_int(std::string_view text);

// Leading hexadecimal digits up to the first other character. Throws
// stdext::string_error "Invalid hexadecimal input" when there are none or the
// value does not fit 64 bits.
uint64_t parse_hex(std::string_view text);

} // namespace stdext
