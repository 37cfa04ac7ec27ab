/*
 * Edits and takes apart texts byte by byte, so a multi-byte character is not treated as a unit.
 * The trimming helpers share one white-space test and change the caller's string, while split and
 * join build new ones.
 */
#include "core/stdext/string.h"

#include <algorithm>
#include <cctype>

namespace stdext {

namespace {
bool isSpace(char c)
{
    // isspace is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> pieces;
    if (separators.empty()) {
        if (!text.empty())
            pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        // "a,,b" split at "," gives "a" from 0 to 1, nothing at 2, and "b" from 3.
        start = end + 1;
    }
    return pieces;
}

void trim(std::string& text)
{
    rtrim(text);
    ltrim(text);
}

void ltrim(std::string& text)
{
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
}

void rtrim(std::string& text)
{
    // base() points just past the last character kept; for a text of white space alone it is
    // begin(), so everything goes.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
}

void erase_whitespace(std::string& text)
{
    std::erase_if(text, isSpace);
}

void tolower(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            result += separator;
        result += pieces[i];
    }
    return result;
}

void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    if (what.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Continuing behind the inserted text keeps it from being searched again, so replacing "a"
        // by "aa" ends.
        pos += with.size();
    }
}

} // namespace stdext
