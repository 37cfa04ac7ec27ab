#pragma once
// Splitting, trimming and case helpers for texts of bytes.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/stdext/cast.h"

namespace stdext {

// The pieces between any of the separator characters, in order, without empty
// pieces. With no separators the whole text is one piece; an empty text gives none.
std::vector<std::string> split(std::string_view text, std::string_view separators = " ");

// Splits, then converts every piece with try_cast; the first piece that does not
// convert throws stdext::cast_exception.
template<typename T>
std::vector<T> split(std::string_view text, std::string_view separators = " ")
{
    std::vector<std::string> pieces = split(text, separators);
    if constexpr (std::is_same_v<T, std::string>) {
        return pieces;
    } else {
        std::vector<T> values;
        values.reserve(pieces.size());
        for (const std::string& piece : pieces) {
            T value{};
            if (!try_cast(piece, value))
                throw_cast_exception();
            values.push_back(std::move(value));
        }
        return values;
    }
}

// In place; white space is what the C library's isspace says.
void trim(std::string& text);
void ltrim(std::string& text);
void rtrim(std::string& text);
void erase_whitespace(std::string& text);
// In place, byte by byte with the C library's tolower.
void tolower(std::string& text);

// The pieces with the separator between them.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// Every occurrence of what (not empty) replaced by with, left to right.
void replace_all(std::string& text, std::string_view what, std::string_view with);

} // namespace stdext
