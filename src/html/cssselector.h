#pragma once
// Selector text of node queries: list split, tokens, compound selectors, chains
// from the rightmost compound leftwards, a cache of parsed chains, and the an+b
// expressions of the positional pseudo-classes. Never fails; logic thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace css {

enum class AttributeOperator : int32_t { Exists = 0, Equals = 1, Includes = 2, Prefix = 3, Suffix = 4, Substring = 5, DashMatch = 6 };

enum class Combinator : int32_t { Descendant = 0, Child = 1, NextSibling = 2, SubsequentSibling = 3 };

struct AttributeSelector
{
    std::string name; // lower case, may be empty
    std::string value;
    AttributeOperator op = AttributeOperator::Exists;
};

struct CompoundSelector
{
    std::string tag; // lower case; empty for any element
    std::string id;  // empty for no id test
    std::vector<std::string> classes;
    std::vector<AttributeSelector> attributes;
    std::vector<std::string> pseudoClasses; // raw text after ":", argument included
};

struct SelectorStep
{
    CompoundSelector compound;
    Combinator combinator = Combinator::Descendant; // relation to the compound on its left
};

// Step 0 is the rightmost compound (the subject). An empty chain matches nothing.
using SelectorChain = std::vector<SelectorStep>;

// Chains with more steps than this are treated as empty: matching walks the steps
// recursively, and no real selector comes near it.
constexpr size_t MaxChainSteps = 256;

std::vector<std::string> splitSelectorList(std::string_view text);
std::vector<std::string> tokenizeSelector(std::string_view text);
CompoundSelector parseCompoundSelector(std::string_view token);
SelectorChain parseSelectorChain(std::string_view text);

// The cached chain of one complex selector text. The reference stays valid until
// the next query starts (the cache is emptied then when it has grown too large).
const SelectorChain& getSelectorChain(const std::string& text);
// Empties the cache when it holds more than its limit; called between queries.
void trimSelectorCache();
size_t selectorCacheSize();

// Whether a 1-based position satisfies an an+b expression.
bool matchNth(int64_t position, std::string_view expression);

} // namespace css
