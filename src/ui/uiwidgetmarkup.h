#pragma once
// Scanners of the text markup of widgets: "{text, colour}" pieces and
// "[text-event]text[/text-event]" spans, and the map of byte positions from a text
// to its wrapped form. Each walks its text once.
#include <string>
#include <string_view>
#include <vector>

namespace uimarkup {

// One "{text, colour}": [begin, end) in the scanned text; the text runs up to the
// last comma that leaves a colour, and spaces after that comma are not part of
// the colour (which keeps at least one character). Neither part holds a '}'.
struct ColorMatch
{
    size_t begin;
    size_t end;
    std::string text;
    std::string color;
};

// One "[text-event]...[/text-event]" whose inner text has no line terminator
// (LF, CR, U+2028, U+2029): [begin, end) and the inner text as written.
struct EventMatch
{
    size_t begin;
    size_t end;
    std::string inner;
};

std::vector<ColorMatch> findColorMatches(std::string_view text);
std::vector<EventMatch> findEventMatches(std::string_view text);
// Each "[text-event]" with the first "[/text-event]" after it replaced by the text
// between them, less a leading 0x01 byte (line breaks inside are no obstacle).
std::string removeEventMarkers(std::string_view piece);
// Offsets of text bytes in the wrapped drawn text (text length + 1 entries).
std::vector<size_t> buildPositionMap(std::string_view text, std::string_view drawn);

} // namespace uimarkup
