#pragma once
// Small text helpers shared by the markup's parser, emitter and variables.
#include <string>
#include <string_view>

namespace qxml {

// The C library's white-space class, without its locale dependence.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trimView(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

inline std::string trim(std::string_view text) { return std::string(trimView(text)); }

// Trimmed, and without one pair of enclosing double quotes or apostrophes (no
// escapes are replaced): the form in which variables keep their texts.
inline std::string unquoteVariable(std::string_view text)
{
    std::string_view t = trimView(text);
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\''))
        t = t.substr(1, t.size() - 2);
    return std::string(t);
}

} // namespace qxml
