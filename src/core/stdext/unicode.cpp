/*
 * Converts between Latin-1, UTF-8 and UTF-16 through the utf8 library, appending to a string
 * reserved from the input's length.
 */
#include "core/stdext/unicode.h"

#include <iterator>

#include <utf8.h>

namespace stdext {

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        utf8::append(static_cast<unsigned char>(c), std::back_inserter(out));
    return out;
}

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto it = text.begin();
    while (it != text.end()) {
        const uint32_t c = utf8::next(it, text.end());
        // Code points 128 to 159 are control characters too; what cannot be kept is dropped
        // without a substitute.
        if (c >= 256 || (c >= 128 && c <= 159))
            continue;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    try {
        // Enough for any valid text, since UTF-16 never needs more units than UTF-8 needs bytes.
        out.reserve(text.size());
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        // Drops the part converted before the malformed byte, so callers never get half a text.
        out.clear();
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

} // namespace stdext
