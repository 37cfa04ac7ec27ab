/*
 * Turns keywords into enumeration values by normalising the text and then searching a small
 * constant table. Each translator owns its table and picks its own normalisation and fallback,
 * while lookup() does the search for all of them. Nothing is kept between calls except the
 * constant tables, so call order does not matter. An unknown word is not reported: the caller sees
 * just the fallback.
 */
#include "ui/uitranslator.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/stdext/string.h"

namespace Fw {
namespace {
// Compares exactly and in table order, so keys must be normalised before the call and table
// keywords have to be written in that normalised form, in lower case.
template<typename T, size_t N>
T lookup(const std::array<std::pair<std::string_view, T>, N>& table, const std::string& key, T fallback)
{
    for (const auto& [keyword, value] : table) {
        if (key == keyword)
            return value;
    }
    return fallback;
}

std::string lowerNoBlanks(std::string text)
{
    stdext::tolower(text);
    stdext::erase_whitespace(text);
    return text;
}

// Blanks inside the text survive, unlike in lowerNoBlanks(): " Hover " matches "hover", but "ho
// ver" does not.
std::string lowerTrimmed(std::string text)
{
    stdext::tolower(text);
    stdext::trim(text);
    return text;
}
} // namespace

// Hyphens are not removed, so "Top Left" gives AlignTopLeft while "top-left" gives AlignNone.
AlignmentFlag translateAlignment(std::string aligment)
{
    static constexpr std::array<std::pair<std::string_view, AlignmentFlag>, 9> table{{
        {"topleft", AlignTopLeft},
        {"topright", AlignTopRight},
        {"bottomleft", AlignBottomLeft},
        {"bottomright", AlignBottomRight},
        {"left", AlignLeftCenter},
        {"right", AlignRightCenter},
        {"top", AlignTopCenter},
        {"bottom", AlignBottomCenter},
        {"center", AlignCenter},
    }};
    return lookup(table, lowerNoBlanks(std::move(aligment)), AlignNone);
}

// Blanks are left in place and both word orders of the centred sides are listed. "auto" yields
// AlignNone through the table, which keeps it apart from an unknown word: "topright", lacking its
// hyphen, falls back to AlignTopLeft.
AlignmentFlag translatePlacement(std::string placement)
{
    static constexpr std::array<std::pair<std::string_view, AlignmentFlag>, 16> table{{
        {"auto", AlignNone},
        {"", AlignNone},
        {"top-left", AlignTopLeft},
        {"top-right", AlignTopRight},
        {"bottom-left", AlignBottomLeft},
        {"bottom-right", AlignBottomRight},
        {"left-center", AlignLeftCenter},
        {"center-left", AlignLeftCenter},
        {"right-center", AlignRightCenter},
        {"center-right", AlignRightCenter},
        {"top-center", AlignTopCenter},
        {"center-top", AlignTopCenter},
        {"bottom-center", AlignBottomCenter},
        {"center-bottom", AlignBottomCenter},
        {"center", AlignCenter},
        {"middle", AlignCenter},
    }};
    stdext::tolower(placement);
    return lookup(table, placement, AlignTopLeft);
}

// "Vertical Center" matches once its blank is gone; "vertical-center" gives AnchorNone.
AnchorEdge translateAnchorEdge(std::string anchorEdge)
{
    static constexpr std::array<std::pair<std::string_view, AnchorEdge>, 6> table{{
        {"top", AnchorTop},
        {"bottom", AnchorBottom},
        {"left", AnchorLeft},
        {"right", AnchorRight},
        {"verticalcenter", AnchorVerticalCenter},
        {"horizontalcenter", AnchorHorizontalCenter},
    }};
    return lookup(table, lowerNoBlanks(std::move(anchorEdge)), AnchorNone);
}

// Takes one state per call: "hover pressed" is not split and gives InvalidState.
WidgetState translateState(std::string state)
{
    static constexpr std::array<std::pair<std::string_view, WidgetState>, 14> table{{
        {"active", ActiveState},
        {"focus", FocusState},
        {"hover", HoverState},
        {"pressed", PressedState},
        {"disabled", DisabledState},
        {"checked", CheckedState},
        {"on", OnState},
        {"first", FirstState},
        {"middle", MiddleState},
        {"last", LastState},
        {"alternate", AlternateState},
        {"dragging", DraggingState},
        {"hidden", HiddenState},
        {"mobile", MobileState},
    }};
    return lookup(table, lowerTrimmed(std::move(state)), InvalidState);
}

AutoFocusPolicy translateAutoFocusPolicy(std::string policy)
{
    static constexpr std::array<std::pair<std::string_view, AutoFocusPolicy>, 2> table{{
        {"first", AutoFocusFirst},
        {"last", AutoFocusLast},
    }};
    return lookup(table, lowerTrimmed(std::move(policy)), AutoFocusNone);
}

} // namespace Fw
