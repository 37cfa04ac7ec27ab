#pragma once
// CSS text to an ordered list of rules. Forgiving: it never fails and never logs;
// what it cannot use is skipped. Block at-rules are flattened (their rules read as
// if at the top level); statement at-rules are dropped. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "html/cssruleselectors.h"

namespace css {

struct Declaration
{
    std::string property; // lower case, a leading "--" removed
    std::string value;    // trimmed, without "!important"
    bool important = false;
    bool operator==(const Declaration&) const = default;
};

struct Rule
{
    std::vector<std::string> selectors;            // base selectors, never empty ("*" at least)
    std::vector<std::vector<PseudoState>> states;  // parallel to selectors
    std::vector<Declaration> declarations;
    int32_t order = 0;
};

struct StyleSheet
{
    std::vector<Rule> rules;
};

StyleSheet parse(const std::string& text);

namespace detail {

struct RawBlock
{
    std::string selectorText; // untrimmed; empty for an at-rule
    std::string body;
    bool isAtRule = false;
};

std::string stripComments(const std::string& text);
std::vector<RawBlock> splitBlocks(const std::string& text);
std::vector<Declaration> parseDeclarations(const std::string& body);

} // namespace detail
} // namespace css
