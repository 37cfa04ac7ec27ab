#pragma once
// The script-only helpers bound as script globals: text forms of the geometry and
// colour types, IPv4 address conversions, subnet listing, word capitalisation and
// regular-expression matching. Pure functions; called on the thread running scripts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"

namespace scriptfn {

// Parsing gives the type's default unless the whole text is read (no trailing text).
TRect<int> torect(std::string_view text);
TPoint<int> topoint(std::string_view text);
Color tocolor(std::string_view text);
TSize<int> tosize(std::string_view text);

std::string recttostring(const TRect<int>& rect);
std::string pointtostring(const TPoint<int>& point);
std::string colortostring(const Color& color);
std::string sizetostring(const TSize<int>& size);

// Addresses travel with the first dotted number in the least significant byte.
std::string iptostring(uint32_t address);
// Throws stdext::exception for text that is not an IPv4 address.
uint32_t stringtoip(std::string_view text);

// Smallest mask accepted by listSubnetAddresses: wider subnets would build lists of
// millions of entries, so they are refused with an error.
constexpr uint8_t MinSubnetMaskBits = 16;
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t maskBits);

std::string ucwords(std::string text);

// At most this many matches are collected; a match of length zero is followed by a
// search one character further on. The matcher keeps its backtracking on the heap,
// so a text of any length can be searched; the work is bounded instead: a search
// that passes the matcher's own bound of states or backtracking memory, or matches
// still being looked for after RegexMatchTimeBudget, end the call with the matches
// collected so far (and a warning).
constexpr int RegexMatchLimit = 10000;
constexpr int RegexMatchTimeBudgetMs = 1000;
std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& expression);

} // namespace scriptfn
