/*
 * Prepares text for display according to a white-space keyword. apply() picks the treatment: it
 * either collapses blank runs and then restores the requested edge spaces, or keeps the text apart
 * from one leading line break. The result also carries wrap and auto-resize settings for the
 * widget.
 */
#include "ui/uiwhitespace.h"

namespace uiwhitespace {
namespace {
bool isBlank(char c, bool keepLineBreaks)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || (c == '\n' && !keepLineBreaks);
}

// Text that is empty gets a single space even when both edges are asked for.
std::string withEdges(std::string text, bool leading, bool trailing)
{
    if (text.empty())
        return leading || trailing ? std::string(" ") : std::string();
    if (leading)
        text.insert(text.begin(), ' ');
    if (trailing)
        text.push_back(' ');
    return text;
}
} // namespace

// Blank runs become one space and the ends are trimmed: "  a \t b " gives "a b". A kept line break
// ends a run and survives the trim, so "a  \n  b" becomes "a \n b".
std::string collapse(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        if (keepLineBreaks && c == '\n') {
            out.push_back('\n');
            inRun = false;
        } else if (isBlank(c, keepLineBreaks)) {
            if (!inRun)
                out.push_back(' ');
            inRun = true;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
    size_t begin = 0;
    size_t end = out.size();
    while (begin < end && isBlank(out[begin], keepLineBreaks))
        ++begin;
    while (end > begin && isBlank(out[end - 1], keepLineBreaks))
        --end;
    return out.substr(begin, end - begin);
}

// Removes one break at most: "\n\nx" keeps its second.
std::string removeLeadingLineBreak(std::string_view text)
{
    if (text.substr(0, 2) == "\r\n")
        return std::string(text.substr(2));
    if (text.substr(0, 1) == "\n")
        return std::string(text.substr(1));
    return std::string(text);
}

Result apply(std::string_view text, std::string_view whiteSpace, bool leading, bool trailing)
{
    Result result;
    if (whiteSpace == "nowrap") {
        result.text = withEdges(collapse(text, false), leading, trailing);
        result.wrap = false;
        result.autoResize = true;
    } else if (whiteSpace == "pre") {
        result.text = removeLeadingLineBreak(text);
        result.wrap = false;
        result.autoResize = true;
    } else if (whiteSpace == "pre-wrap") {
        // Edge flags are ignored here and for "pre", since the text's own blanks are kept.
        result.text = removeLeadingLineBreak(text);
    } else if (whiteSpace == "pre-line") {
        result.text = withEdges(collapse(removeLeadingLineBreak(text), true), leading, trailing);
    } else {
        // Unknown keywords land here too, and wrap and autoResize keep Result's defaults.
        result.text = withEdges(collapse(text, false), leading, trailing);
    }
    return result;
}

} // namespace uiwhitespace
