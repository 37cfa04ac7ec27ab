/*
 * Finds the nodes below a root that match a selector list. A query splits the list into pieces,
 * gathers candidates for the rightmost compound of each piece, and checks each candidate by
 * following the chain leftwards through parents and earlier siblings. A thread-local context holds
 * the scope node and remembered answers for the length of one query; without it the same matchers
 * run as plain walks. Remembered answers, and the positions cached in the nodes, hold only while
 * the tree stays unchanged.
 */
#include "html/cssmatcher.h"

#include <cstdint>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace css {

namespace {

// The question an entry answers, so that results about ancestors, siblings, scope and subtrees
// stay apart in one table.
enum class MemoKind : uint8_t { AncestorMatch, EarlierSiblingMatch, InScope, SubtreeMatch, SubtreeFocus };

// Owners are compared by address, so a selector chain has to stay in place for as long as a query
// remembers answers about it.
struct MemoKey
{
    const void* owner; // the chain, or the scope node
    const HtmlNode* node;
    // Index of the compound being tested along a walk; 0 for scope and subtree questions.
    uint32_t step;
    MemoKind kind;
    bool operator==(const MemoKey&) const = default;
};

struct MemoKeyHash
{
    size_t operator()(const MemoKey& key) const noexcept
    {
        return absl::HashOf(key.owner, key.node, key.step, static_cast<uint8_t>(key.kind));
    }
};

// With sameTag false the tag is left empty and one count covers all element children of the
// parent. The flag keeps that count apart from the count of elements whose own tag is empty.
struct ChildCountKey
{
    const HtmlNode* parent;
    bool sameTag;
    std::string tag;
    bool operator==(const ChildCountKey&) const = default;
    template<typename H>
    friend H AbslHashValue(H h, const ChildCountKey& key)
    {
        return H::combine(std::move(h), key.parent, key.sameTag, key.tag);
    }
};

// State of the query running on this thread: its root, and answers remembered while
// the tree cannot change.
struct QueryContext
{
    const HtmlNode* scope = nullptr;
    absl::flat_hash_map<MemoKey, bool, MemoKeyHash> memo;
    std::vector<const HtmlNode*> path; // shared by nested walks, each above the last one's part
    absl::flat_hash_map<ChildCountKey, int32_t> childCounts;
};

// Null outside a query. Being per thread, the tables need no lock.
thread_local QueryContext* t_query = nullptr;

// Installs its own context and puts the previous one back on destruction, so a nested query cannot
// disturb the outer one's scope or answers. Scopes must end in reverse order on the thread that
// made them, as locals do. Copying is barred because t_query points into the object.
class QueryScope
{
public:
    explicit QueryScope(const HtmlNode* scope) : m_previous(t_query) { m_context.scope = scope; t_query = &m_context; }
    ~QueryScope() { t_query = m_previous; }
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    QueryContext m_context;
    QueryContext* m_previous;
};

// The tree keeps a living parent alive while the raw pointer is used.
HtmlNode* parentOf(const HtmlNode* node) { return node->parent.lock().get(); }

// Skips text and other non-element nodes, so "a + b" still matches with whitespace between the
// two. The raw result stays valid because the tree owns the sibling, not because of the local
// pointer, which is gone on return.
HtmlNode* previousElement(const HtmlNode* node)
{
    HtmlNodePtr sibling = node->previousSibling.lock();
    while (sibling && sibling->type != HtmlNodeType::Element)
        sibling = sibling->previousSibling.lock();
    return sibling.get();
}

// Whether test holds for start or any node reached from it by next. Within a query
// every node on the way remembers a failed answer, so later walks stop where an
// earlier one passed. The start node is tested before the table is consulted: in
// the common case its answer is yes and the table is never touched.
template<typename Next, typename Test>
bool anyAlong(const HtmlNode* start, Next next, MemoKind kind, const void* owner, uint32_t step, Test test)
{
    if (!start)
        return false;
    if (test(start))
        return true;
    if (!t_query) {
        for (const HtmlNode* node = next(start); node; node = next(node))
            if (test(node))
                return true;
        return false;
    }
    auto& memo = t_query->memo;
    auto& path = t_query->path;
    // The test may itself start another walk on the same path vector. That walk pushes above this
    // part and shrinks back to its own base, so entries from base onwards belong to this walk
    // alone.
    const size_t base = path.size();
    path.push_back(start);
    bool result = false;
    for (const HtmlNode* node = next(start); node; node = next(node)) {
        // The iterator is used before the test runs, since a nested walk can insert into the table
        // and invalidate it.
        const auto it = memo.find(MemoKey{owner, node, step, kind});
        if (it != memo.end()) {
            result = it->second;
            break;
        }
        path.push_back(node);
        if (test(node)) {
            result = true;
            break;
        }
    }
    // An entry means "this node or one further along passes", so one result fits the whole path.
    // If c and b fail and a passes, all three store true, because a is reachable from each; if the
    // walk runs out, all store false.
    for (size_t i = base; i < path.size(); ++i)
        memo[MemoKey{owner, path[i], step, kind}] = result;
    path.resize(base);
    return result;
}

// Whether test holds for some element strictly below node. Within a query the
// answer of every node of the subtree is remembered on the way.
template<typename Test>
bool anyElementBelow(const HtmlNode& top, MemoKind kind, const void* owner, Test test)
{
    if (!t_query) {
        std::vector<const HtmlNode*> stack;
        // Only the children are seeded, so top itself is not tested.
        for (const HtmlNodePtr& child : top.children)
            stack.push_back(child.get());
        while (!stack.empty()) {
            const HtmlNode* node = stack.back();
            stack.pop_back();
            if (node->type == HtmlNodeType::Element && test(node))
                return true;
            for (const HtmlNodePtr& child : node->children)
                stack.push_back(child.get());
        }
        return false;
    }
    auto& memo = t_query->memo;
    if (const auto it = memo.find(MemoKey{owner, &top, 0, kind}); it != memo.end())
        return it->second;
    // One node under scan: the child index to visit next, and whether a match has been seen below
    // it so far. Keeping frames in a vector lets deep trees be walked without deep recursion.
    struct Frame
    {
        const HtmlNode* node;
        size_t next;
        bool found;
    };
    std::vector<Frame> stack{{&top, 0, false}};
    while (!stack.empty()) {
        const HtmlNode* node = stack.back().node;
        const size_t index = stack.back().next;
        if (index < node->children.size()) {
            // Advanced before anything is pushed, so the scan resumes at the following child. The
            // frame is reached through back() each time because a push may reallocate the vector.
            ++stack.back().next;
            const HtmlNode* child = node->children[index].get();
            // A hit does not end the scan. Finishing it gives each inner node an exact answer,
            // which later questions about nodes in this subtree can reuse.
            if (child->type == HtmlNodeType::Element && test(child))
                stack.back().found = true;
            // Nothing lies below a leaf, so it needs neither a frame nor an entry.
            if (child->children.empty())
                continue;
            // An entry speaks only for what is strictly below the child, which is why the child
            // itself was tested first.
            if (const auto it = memo.find(MemoKey{owner, child, 0, kind}); it != memo.end()) {
                stack.back().found = stack.back().found || it->second;
                continue;
            }
            stack.push_back({child, 0, false});
        } else {
            const bool found = stack.back().found;
            stack.pop_back();
            memo[MemoKey{owner, node, 0, kind}] = found;
            if (!stack.empty())
                stack.back().found = stack.back().found || found;
        }
    }
    // The entry exists by now: the frame of top is the last one popped and stores its answer on
    // the way out.
    return memo[MemoKey{owner, &top, 0, kind}];
}

// Markers that admit text nodes: matchCompound accepts a text node only with one of them, and
// collectCandidates then gathers text nodes as well.
bool isNodeKindMarker(std::string_view text) { return text == "nodes" || text == "node-all" || text == "all-node"; }

// Counts from 1 among element siblings; a negative cached value means not yet computed. A cached
// value is returned unchecked and outlives the query, so it is right only while the sibling list
// stays as it was when counted.
int32_t elementPosition(const HtmlNode& node)
{
    if (node.elementPosition >= 0)
        return node.elementPosition;
    const HtmlNodePtr parent = node.parent.lock();
    if (!parent)
        return 1;
    // Every element sibling gets its position in the same pass.
    int32_t position = 0;
    for (const HtmlNodePtr& child : parent->children)
        if (child->type == HtmlNodeType::Element)
            child->elementPosition = ++position;
    // Still negative when the node is not an element, as the pass numbers elements only; 1 is the
    // fallback.
    return node.elementPosition >= 0 ? node.elementPosition : 1;
}

// Numbers only the siblings that share this node's tag. For children p, div, p the last p gets 2,
// and the div stays uncounted until it is asked about.
int32_t typePosition(const HtmlNode& node)
{
    if (node.typePosition >= 0)
        return node.typePosition;
    const HtmlNodePtr parent = node.parent.lock();
    if (!parent)
        return 1;
    int32_t position = 0;
    for (const HtmlNodePtr& child : parent->children)
        if (child->type == HtmlNodeType::Element && child->tag == node.tag)
            child->typePosition = ++position;
    return node.typePosition >= 0 ? node.typePosition : 1;
}

// Positions from the end are not cached in the nodes. Within a query the number of
// element children (of each tag) of a parent is remembered instead, so the last
// children of a wide list do not each count their siblings again.
int32_t positionFromEnd(const HtmlNode& node, bool sameTag)
{
    const HtmlNodePtr parent = node.parent.lock();
    if (!parent)
        return 1;
    if (!t_query) {
        int32_t position = 1;
        for (HtmlNodePtr sibling = node.nextSibling.lock(); sibling; sibling = sibling->nextSibling.lock())
            if (sibling->type == HtmlNodeType::Element && (!sameTag || sibling->tag == node.tag))
                ++position;
        return position;
    }
    const std::string_view tag = sameTag ? std::string_view(node.tag) : std::string_view();
    // The count starts at 0 and is filled only by the call that added the entry; later calls for
    // the same parent and tag reuse it.
    auto [it, added] = t_query->childCounts.try_emplace(ChildCountKey{parent.get(), sameTag, std::string(tag)}, 0);
    if (added)
        for (const HtmlNodePtr& child : parent->children)
            if (child->type == HtmlNodeType::Element && (!sameTag || child->tag == tag))
                ++it->second;
    // With 5 counted siblings and the node at position 4, this gives 5 - 4 + 1 = 2, the second
    // from the end.
    return it->second - (sameTag ? typePosition(node) : elementPosition(node)) + 1;
}

// The plain attribute counts by its presence, whatever its value, while the aria form must read
// exactly "true" or "1". Ancestors are not consulted.
bool isDisabled(const HtmlNode& node)
{
    if (node.attributes.contains("disabled"))
        return true;
    const auto it = node.attributes.find("aria-disabled");
    return it != node.attributes.end() && (it->second == "true" || it->second == "1");
}

// Either source is enough: aria-checked="false" does not cancel a plain checked attribute.
bool isChecked(const HtmlNode& node)
{
    const auto it = node.attributes.find("aria-checked");
    if (it != node.attributes.end() && (it->second == "true" || it->second == "1"))
        return true;
    return node.attributes.contains("checked");
}

// Compares whole whitespace-separated words: "btn primary" includes "primary" but not "prim". An
// empty word matches nothing.
bool includesWord(std::string_view value, std::string_view word)
{
    if (word.empty())
        return false;
    size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < value.size()) {
        while (i < value.size() && space(value[i]))
            ++i;
        const size_t start = i;
        while (i < value.size() && !space(value[i]))
            ++i;
        if (i > start && value.substr(start, i - start) == word)
            return true;
    }
    return false;
}

bool matchAttribute(const HtmlNode& node, const AttributeSelector& test)
{
    const auto it = node.attributes.find(test.name);
    if (test.op == AttributeOperator::Exists)
        return it != node.attributes.end();
    const std::string_view value = it == node.attributes.end() ? std::string_view() : std::string_view(it->second);
    const std::string_view x = test.value;
    switch (test.op) {
    case AttributeOperator::Equals: return value == x;
    case AttributeOperator::Includes: return includesWord(value, x);
    case AttributeOperator::Prefix: return value.starts_with(x);
    case AttributeOperator::Suffix: return value.ends_with(x);
    case AttributeOperator::Substring: return value.find(x) != std::string_view::npos;
    // "en" matches "en" and "en-GB" but not "english". The size test comes first so that the
    // character after the prefix exists when it is read.
    case AttributeOperator::DashMatch:
        return value == x || (x.size() < value.size() && value.starts_with(x) && value[x.size()] == '-');
    default: return false;
    }
}

// The argument of a functional pseudo-class "name(...)", when text has that form.
bool functionalArgument(std::string_view text, std::string_view name, std::string_view& argument)
{
    // The size test leaves room for both brackets before the opening one is read. For "not(.a)"
    // and the name "not", the argument starts at 4 and is 7 - 3 - 2 = 2 characters long: ".a".
    if (text.size() < name.size() + 2 || !text.starts_with(name) || text[name.size()] != '(' || text.back() != ')')
        return false;
    argument = text.substr(name.size() + 1, text.size() - name.size() - 2);
    return true;
}

// Some piece of the list has a chain whose rightmost compound matches the node.
bool anySubjectMatches(const HtmlNode& node, std::string_view list)
{
    for (const std::string& piece : splitSelectorList(list)) {
        const SelectorChain& chain = getSelectorChain(piece);
        if (!chain.empty() && matchCompound(&node, chain[0].compound))
            return true;
    }
    return false;
}

} // namespace

bool hasNodeKindMarker(const CompoundSelector& compound)
{
    for (const std::string& text : compound.pseudoClasses)
        if (isNodeKindMarker(text))
            return true;
    return false;
}

// The scope node counts as inside itself; a null on either side gives false.
bool isInQueryScope(const HtmlNode* node, const HtmlNode* scope)
{
    if (!node || !scope)
        return false;
    // The test is a comparison: a plain walk is cheapest unless the tree is deep.
    constexpr int PlainSteps = 64;
    const HtmlNode* current = node;
    for (int i = 0; current && i < PlainSteps; ++i) {
        if (current == scope)
            return true;
        current = parentOf(current);
    }
    if (!current)
        return false;
    // The plain walk has tested the node and its 63 nearest ancestors, so this resumes at the
    // first untested one. Remembering from here on spares deep trees a full climb for each
    // candidate.
    return anyAlong(current, parentOf, MemoKind::InScope, scope, 0, [scope](const HtmlNode* n) { return n == scope; });
}

// Text is the pseudo-class without its colon. Plain names are compared first, then the forms that
// take an argument; the position and list forms lead back to the helpers above and to
// matchCompound.
bool matchPseudoClass(const HtmlNode& node, std::string_view text)
{
    if (isNodeKindMarker(text))
        return true;
    if (text == "hover")
        return node.hovered;
    if (text == "focus" || text == "focus-visible")
        return node.focused;
    if (text == "active")
        return node.active;
    if (text == "focus-within") {
        // Focus questions have no chain, so the address of this static serves as their owner in
        // the table. The node's own flag is read separately because the subtree search leaves it
        // out.
        static const char focusOwner = 0;
        return node.focused ||
               anyElementBelow(node, MemoKind::SubtreeFocus, &focusOwner, [](const HtmlNode* n) { return n->focused; });
    }
    if (text == "disabled")
        return isDisabled(node);
    if (text == "enabled")
        return !isDisabled(node);
    if (text == "checked")
        return isChecked(node);
    // Holds for a node without a living parent, so the top of a detached subtree counts too.
    if (text == "root")
        return node.parent.expired();
    if (text == "scope")
        return t_query && t_query->scope == &node;

    // The position helpers report 1 for a node without a parent; this check keeps such a node from
    // passing as a first or last child.
    const bool hasParent = !node.parent.expired();
    if (text == "first-child")
        return hasParent && elementPosition(node) == 1;
    if (text == "last-child")
        return hasParent && positionFromEnd(node, false) == 1;
    if (text == "only-child")
        return hasParent && elementPosition(node) == 1 && positionFromEnd(node, false) == 1;
    if (text == "only-of-type")
        return hasParent && typePosition(node) == 1 && positionFromEnd(node, true) == 1;
    if (text == "first-of-type")
        return hasParent && typePosition(node) == 1;
    if (text == "last-of-type")
        return hasParent && positionFromEnd(node, true) == 1;
    // A single space is content, but zero-length text and nodes that are neither element nor text
    // are not.
    if (text == "empty") {
        for (const HtmlNodePtr& child : node.children) {
            if (child->type == HtmlNodeType::Element)
                return false;
            if (child->type == HtmlNodeType::Text && !child->text.empty())
                return false;
        }
        return true;
    }

    std::string_view argument;
    if (functionalArgument(text, "nth-child", argument))
        return matchNth(elementPosition(node), argument);
    if (functionalArgument(text, "nth-last-child", argument))
        return matchNth(positionFromEnd(node, false), argument);
    if (functionalArgument(text, "nth-of-type", argument))
        return matchNth(typePosition(node), argument);
    if (functionalArgument(text, "nth-last-of-type", argument))
        return matchNth(positionFromEnd(node, true), argument);
    if (functionalArgument(text, "not", argument))
        return !anySubjectMatches(node, argument);
    if (functionalArgument(text, "is", argument) || functionalArgument(text, "where", argument))
        return anySubjectMatches(node, argument);
    // Each element below is tried as the rightmost compound of the chain. The chain's address keys
    // the answers, so nested nodes asked the same question share one scan of their common subtree.
    if (functionalArgument(text, "has", argument)) {
        const SelectorChain& chain = getSelectorChain(std::string(argument));
        if (chain.empty())
            return false;
        return anyElementBelow(node, MemoKind::SubtreeMatch, &chain,
                               [&chain](const HtmlNode* n) { return matchChain(n, chain, 0); });
    }
    return true; // unrecognised texts pass
}

bool matchCompound(const HtmlNode* node, const CompoundSelector& compound)
{
    if (!node)
        return false;
    // Tag, id, classes and attributes need only the node itself, so they run before the
    // pseudo-classes, which may walk siblings or a whole subtree.
    if (node->type == HtmlNodeType::Element) {
        if (!compound.tag.empty() && compound.tag != node->tag)
            return false;
        if (!compound.id.empty()) {
            const auto it = node->attributes.find("id");
            if (it == node->attributes.end() ? !compound.id.empty() : it->second != compound.id)
                return false;
        }
        for (const std::string& name : compound.classes) {
            bool found = false;
            for (const std::string& own : node->classes)
                if (own == name) {
                    found = true;
                    break;
                }
            if (!found)
                return false;
        }
        for (const AttributeSelector& test : compound.attributes)
            if (!matchAttribute(*node, test))
                return false;
        for (const std::string& text : compound.pseudoClasses)
            if (!matchPseudoClass(*node, text))
                return false;
        return true;
    }
    // The marker must come without tag, id, class or attribute tests, since a text node is not
    // checked against them: "p:nodes" matches p elements but no text.
    if (node->type == HtmlNodeType::Text && hasNodeKindMarker(compound))
        return compound.tag.empty() && compound.id.empty() && compound.classes.empty() && compound.attributes.empty();
    return false;
}

// The combinator of a step links its compound to the next step, which stands to its left in the
// selector. For "ul > li a", step 0 tests a, its ancestors are tried as li at step 1, and the
// parent of each such li as ul at step 2. An li that fails there does not end the search, as the
// ancestors above it are tried too. Ancestors outside the query root may satisfy the left-hand
// steps.
bool matchChain(const HtmlNode* node, const SelectorChain& chain, size_t step)
{
    if (!node || step >= chain.size())
        return false;
    if (!matchCompound(node, chain[step].compound))
        return false;
    // The leftmost compound has matched; its combinator has nothing to link to and is not read.
    if (step + 1 == chain.size())
        return true;
    const size_t next = step + 1;
    const auto matchesRest = [&chain, next](const HtmlNode* n) { return matchChain(n, chain, next); };
    switch (chain[step].combinator) {
    case Combinator::Descendant:
        // The remaining steps are the test, so the key holds the next step: two candidates under
        // the same ancestors share the outcome of the climb.
        return anyAlong(parentOf(node), parentOf, MemoKind::AncestorMatch, &chain, static_cast<uint32_t>(next),
                        matchesRest);
    case Combinator::Child:
        return matchChain(parentOf(node), chain, next);
    case Combinator::NextSibling:
        // With no earlier element the null node makes matchChain return false.
        return !node->parent.expired() && matchChain(previousElement(node), chain, next);
    case Combinator::SubsequentSibling:
        return !node->parent.expired() &&
               anyAlong(previousElement(node), previousElement, MemoKind::EarlierSiblingMatch, &chain,
                        static_cast<uint32_t>(next), matchesRest);
    }
    return false;
}

// Narrows the tree by the subject compound alone. The result may hold nodes that do not match, the
// root among them, so callers still run matchChain on each.
std::vector<HtmlNodePtr> collectCandidates(const HtmlNodePtr& root, const SelectorChain& chain)
{
    std::vector<HtmlNodePtr> out;
    if (!root || chain.empty())
        return out;
    const CompoundSelector& subject = chain[0].compound;
    const HtmlNode* scope = t_query ? t_query->scope : root.get();
    const auto inScope = [scope](const HtmlNodePtr& node) {
        return node->type == HtmlNodeType::Element && isInQueryScope(node.get(), scope);
    };
    const auto walk = [&out, &root](bool withText) {
        std::vector<HtmlNode*> stack{root.get()};
        while (!stack.empty()) {
            HtmlNode* node = stack.back();
            stack.pop_back();
            if (node->type == HtmlNodeType::Element || (withText && node->type == HtmlNodeType::Text))
                out.push_back(node->shared_from_this());
            for (const HtmlNodePtr& child : node->children)
                stack.push_back(child.get());
        }
    };

    // Comes before the lookups below because their results are filtered to elements, which would
    // lose the text nodes.
    if (hasNodeKindMarker(subject)) {
        walk(true);
        return out;
    }
    if (!subject.id.empty()) {
        HtmlNodePtr element = HtmlNode::getElementById(*root, subject.id);
        if (element && inScope(element))
            out.push_back(std::move(element));
        return out;
    }
    // Only the first class is looked up; matchCompound checks the others later. If no node in
    // scope has it, the search widens to the tag and then to all elements.
    if (!subject.classes.empty()) {
        for (HtmlNodePtr& node : HtmlNode::getElementsByClassName(*root, subject.classes.front()))
            if (inScope(node))
                out.push_back(std::move(node));
        if (!out.empty()) {
            // Drops hopeless candidates early. An empty list after this is final and does not
            // widen the search.
            if (!subject.tag.empty())
                std::erase_if(out, [&subject](const HtmlNodePtr& node) { return node->tag != subject.tag; });
            return out;
        }
    }
    if (!subject.tag.empty()) {
        for (HtmlNodePtr& node : HtmlNode::getElementsByTagName(*root, subject.tag))
            if (inScope(node))
                out.push_back(std::move(node));
        if (!out.empty())
            return out;
    }
    walk(false);
    return out;
}

} // namespace css

std::vector<HtmlNodePtr> HtmlNode::querySelectorAll(const std::string& selectors)
{
    std::vector<HtmlNodePtr> result;
    // Trimming comes before any chain is fetched, because the loop and the remembered answers
    // refer to chains by address.
    css::trimSelectorCache();
    const std::vector<std::string> pieces = css::splitSelectorList(selectors);
    if (pieces.empty())
        return result;
    // Keeps this node alive during the query. The node must already be owned by a shared pointer,
    // otherwise shared_from_this throws.
    const HtmlNodePtr self = shared_from_this();
    css::QueryScope scope(this);
    // A node that matches both pieces of ".a, .b" is returned once.
    absl::flat_hash_set<const HtmlNode*> seen;
    for (const std::string& piece : pieces) {
        const css::SelectorChain& chain = css::getSelectorChain(piece);
        if (chain.empty())
            continue;
        for (HtmlNodePtr& candidate : css::collectCandidates(self, chain)) {
            // The root can be among its own candidates but is not a result; only nodes below it
            // are.
            if (candidate.get() == this || !css::matchChain(candidate.get(), chain, 0))
                continue;
            if (seen.insert(candidate.get()).second)
                result.push_back(std::move(candidate));
        }
    }
    return result;
}

// Runs the same steps as querySelectorAll, with its own context, and returns null when no piece
// matches.
HtmlNodePtr HtmlNode::querySelector(const std::string& selectors)
{
    css::trimSelectorCache();
    const std::vector<std::string> pieces = css::splitSelectorList(selectors);
    if (pieces.empty())
        return nullptr;
    const HtmlNodePtr self = shared_from_this();
    css::QueryScope scope(this);
    for (const std::string& piece : pieces) {
        const css::SelectorChain& chain = css::getSelectorChain(piece);
        if (chain.empty())
            continue;
        // The first match ends the query, so later pieces are not examined and no set of seen
        // nodes is needed.
        for (HtmlNodePtr& candidate : css::collectCandidates(self, chain))
            if (candidate.get() != this && css::matchChain(candidate.get(), chain, 0))
                return std::move(candidate);
    }
    return nullptr;
}
