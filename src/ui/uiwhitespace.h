#pragma once
// How the CSS white-space property turns a widget's text and its wrap settings: a
// pure function of the text, the property and whether inline neighbours touch the
// text's ends. Widgets built from HTML apply it when their text is set.
#include <string>
#include <string_view>

namespace uiwhitespace {

struct Result
{
    std::string text;
    bool wrap = true;       // the text wraps at the widget's width
    bool autoResize = false; // both text auto-resize flags
};

// Every run of blanks (space, tab, vertical tab, form feed, carriage return, and
// line feed unless kept) becomes one space, a kept line feed ends a run; the same
// characters are then trimmed from both ends.
std::string collapse(std::string_view text, bool keepLineBreaks);
// "\r\n" or "\n" at the very start removed.
std::string removeLeadingLineBreak(std::string_view text);
// "normal" (and any unknown value), "nowrap", "pre", "pre-wrap" and "pre-line";
// leading and trailing put one space at an end that an inline neighbour touches.
Result apply(std::string_view text, std::string_view whiteSpace, bool leading, bool trailing);

} // namespace uiwhitespace
