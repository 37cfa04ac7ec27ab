#pragma once
// Which nodes match a selector: candidates from the document indexes or a walk,
// then a right-to-left match of the chain. Logic thread only.
//
// During a query the answers that repeat across candidates (an ancestor or an
// earlier sibling matching the rest of a chain, a subtree holding a match for
// :has, membership in the query scope) are remembered, so deep or wide documents
// cost time linear in their size per chain step instead of quadratic.
#include <string_view>
#include <vector>

#include "html/cssselector.h"
#include "html/htmlnode.h"

namespace css {

std::vector<HtmlNodePtr> collectCandidates(const HtmlNodePtr& root, const SelectorChain& chain);
bool matchChain(const HtmlNode* node, const SelectorChain& chain, size_t step);
bool matchCompound(const HtmlNode* node, const CompoundSelector& compound);
bool matchPseudoClass(const HtmlNode& node, std::string_view text);
bool hasNodeKindMarker(const CompoundSelector& compound);
bool isInQueryScope(const HtmlNode* node, const HtmlNode* scope);

} // namespace css
