// Random documents and edit sequences from a fixed seed. After every edit the tree
// links, the indexes of the document root and the cached positions are checked, and
// querySelectorAll is compared with a brute-force matcher written here from the
// matching rules (every node of the subtree tested, nothing cached or indexed).
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "html/cssselector.h"
#include "html/htmlparser.h"

namespace {

// Each round parses two random documents and puts the nodes of both in one pool. Then edit changes
// the tree 25 times with nodes drawn from that pool. After each edit checkLinks walks the pool,
// checkIndexes compares the root's indexes with the tree in both directions, and two random
// selectors are answered by querySelectorAll and by BruteForce. Splitting selectors, parsing them
// and reading nth formulas are left to the css functions, so only the matching is done
// independently. All choices come from one generator: adding or removing a single draw changes
// every later document.
const char* const Tags[] = {"div", "p", "span", "li", "ul", "b", "section", "a"};
// Few enough names that an element with up to three classes often gets one twice, as in "a b a", a
// case checkIndexes counts.
const char* const Classes[] = {"a", "b", "c", "d"};

using Random = std::mt19937_64;

// Gives 0 to count - 1; count must not be 0. The remainder is used because the standard fixes the
// numbers of mt19937_64 but not those of its distributions, which may differ between libraries.
size_t pick(Random& random, size_t count) { return static_cast<size_t>(random() % count); }

// ---- documents ----

std::string randomHtml(Random& random, int& nextId)
{
    std::string html;
    // 5 to 44 pieces.
    const int pieces = 5 + static_cast<int>(pick(random, 40));
    for (int i = 0; i < pieces; ++i) {
        // Three of eight draws give text, a comment or blank, or a closing tag; the other five
        // open an element.
        switch (pick(random, 8)) {
        case 0: html += "t" + std::to_string(pick(random, 3)); break;
        case 1: html += pick(random, 2) ? "<!--c-->" : "  "; break;
        // Closing tags are drawn without regard to what is open, so the parser meets stray ones as
        // well as elements that are never closed.
        case 2: html += std::string("</") + Tags[pick(random, std::size(Tags))] + ">"; break;
        default: {
            html += std::string("<") + Tags[pick(random, std::size(Tags))];
            // The caller's counter runs on from one document to the next, so no id appears twice.
            // checkIndexes relies on this when it expects each id to lead to exactly one node.
            if (pick(random, 2))
                html += " id=n" + std::to_string(nextId++);
            if (pick(random, 2)) {
                html += " class='";
                for (size_t k = 0, n = 1 + pick(random, 3); k < n; ++k)
                    html += std::string(Classes[pick(random, std::size(Classes))]) + " ";
                html += "'";
            }
            // These give the attribute selectors and :checked, :disabled of randomSelector
            // something to match; the empty one leaves the element without an extra.
            const char* const extras[] = {" title='w v'", " lang=en-GB", " data-x=12", " disabled",
                                          " aria-checked=1", " checked", ""};
            html += extras[pick(random, std::size(extras))];
            html += pick(random, 6) == 0 ? "/>" : ">";
        }
        }
    }
    return html;
}

// Gathers the top node and everything below it with a stack of its own, so depth does not matter.
// Siblings come out last to first, so callers must not take the result for document order. It does
// not end if the links form a cycle.
void collect(const HtmlNodePtr& top, std::vector<HtmlNodePtr>& out)
{
    std::vector<HtmlNodePtr> stack{top};
    while (!stack.empty()) {
        HtmlNodePtr node = stack.back();
        stack.pop_back();
        out.push_back(node);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
}

// ---- brute-force matching ----

HtmlNode* parentOf(const HtmlNode* node) { return node->parent.lock().get(); }

// The node must have a parent, as the pointer is used unchecked; both callers test that first. A
// node its parent does not list is reported as a failure, and 0 is returned so the run can go on.
size_t indexInParent(const HtmlNode& node)
{
    const HtmlNode* parent = parentOf(&node);
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == &node)
            return i;
    ADD_FAILURE() << "child missing from its parent";
    return 0;
}

// 1-based position among element siblings (of the same tag when sameTag), from the
// front or from the end.
int position(const HtmlNode& node, bool sameTag, bool fromEnd)
{
    const HtmlNode* parent = parentOf(&node);
    // A node without a parent counts as the first. The nth tests can therefore pass for it, while
    // :first-child and the like ask for a parent separately.
    if (!parent)
        return 1;
    const auto& siblings = parent->children;
    const size_t at = indexInParent(node);
    // Starts at 1 for the node itself and adds the element siblings on the chosen side; text and
    // comments do not count. For the last p among text, p, b, p this gives 3 from the front, 2
    // among the same tag, and 1 from the end.
    int count = 1;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if ((fromEnd ? i > at : i < at) && siblings[i]->isElement() && (!sameTag || siblings[i]->tag == node.tag))
            ++count;
    }
    return count;
}

// Answers a selector by testing each node below the starting one. In a parsed chain, index 0 is
// the rightmost part, the subject, and higher indexes lie further left. The methods call each
// other: chain tests compounds, compound tests pseudo-classes, and those may start new chains or
// compounds for their arguments.
struct BruteForce
{
    // The node the query started from, needed for :scope. Not owned, so the caller has to keep it
    // alive.
    const HtmlNode* scope;

    // Looks at all levels below the node but not at the node itself. Only elements are tested, yet
    // the search also goes down through nodes that are not elements.
    bool anyBelow(const HtmlNode& node, const std::function<bool(const HtmlNode&)>& test) const
    {
        for (const HtmlNodePtr& child : node.children)
            if ((child->isElement() && test(*child)) || anyBelow(*child, test))
                return true;
        return false;
    }

    // The disabled attribute counts by being there, whatever its value, while aria-disabled has to
    // say "true" or "1".
    bool disabled(const HtmlNode& n) const
    {
        return n.attributes.contains("disabled") || n.getAttribute("aria-disabled") == "true" ||
               n.getAttribute("aria-disabled") == "1";
    }

    // Serves :not, :is and :where. Only the subject of each piece is tested, so combinators inside
    // the argument play no part, and a piece that parses to nothing matches nothing.
    bool subjectMatchesSomePiece(const HtmlNode& node, const std::string& list) const
    {
        for (const std::string& piece : css::splitSelectorList(list)) {
            const css::SelectorChain chain = css::parseSelectorChain(piece);
            if (!chain.empty() && compound(&node, chain[0].compound))
                return true;
        }
        return false;
    }

    bool pseudo(const HtmlNode& n, const std::string& text) const
    {
        const bool hasParent = parentOf(&n) != nullptr;
        // Takes the argument out of "name(...)". For "nth-child(2n+1)", 15 characters with a name
        // of 9, it copies 4 characters from index 10: "2n+1". Asking for the bracket right after
        // the name keeps one name from matching the start of a longer one.
        const auto functional = [&text](const std::string& name, std::string& argument) {
            if (text.size() < name.size() + 2 || text.compare(0, name.size() + 1, name + "(") != 0 || text.back() != ')')
                return false;
            argument = text.substr(name.size() + 1, text.size() - name.size() - 2);
            return true;
        };
        std::string argument;
        if (text == "nodes" || text == "node-all" || text == "all-node") return true;
        if (text == "hover") return n.hovered;
        if (text == "focus" || text == "focus-visible") return n.focused;
        if (text == "active") return n.active;
        if (text == "focus-within") return n.focused || anyBelow(n, [](const HtmlNode& d) { return d.focused; });
        if (text == "disabled") return disabled(n);
        if (text == "enabled") return !disabled(n);
        if (text == "checked")
            return n.getAttribute("aria-checked") == "true" || n.getAttribute("aria-checked") == "1" ||
                   n.hasAttribute("checked");
        if (text == "root") return !hasParent;
        if (text == "scope") return &n == scope;
        if (text == "first-child") return hasParent && position(n, false, false) == 1;
        if (text == "last-child") return hasParent && position(n, false, true) == 1;
        if (text == "only-child") return hasParent && position(n, false, false) == 1 && position(n, false, true) == 1;
        if (text == "only-of-type") return hasParent && position(n, true, false) == 1 && position(n, true, true) == 1;
        if (text == "first-of-type") return hasParent && position(n, true, false) == 1;
        if (text == "last-of-type") return hasParent && position(n, true, true) == 1;
        if (text == "empty") {
            // Comments and text nodes without text do not stop an element from being empty.
            for (const HtmlNodePtr& c : n.children)
                if (c->isElement() || (c->isText() && !c->text.empty()))
                    return false;
            return true;
        }
        if (functional("nth-child", argument)) return css::matchNth(position(n, false, false), argument);
        if (functional("nth-last-child", argument)) return css::matchNth(position(n, false, true), argument);
        if (functional("nth-of-type", argument)) return css::matchNth(position(n, true, false), argument);
        if (functional("nth-last-of-type", argument)) return css::matchNth(position(n, true, true), argument);
        if (functional("not", argument)) return !subjectMatchesSomePiece(n, argument);
        if (functional("is", argument) || functional("where", argument)) return subjectMatchesSomePiece(n, argument);
        if (functional("has", argument)) {
            const css::SelectorChain chain = css::parseSelectorChain(argument);
            // Each element below is tried as the subject of the argument. The local chain hides
            // the method of the same name, hence this->.
            return !chain.empty() && anyBelow(n, [&](const HtmlNode& d) { return this->chain(&d, chain, 0); });
        }
        // A pseudo-class not listed above sets no condition. The ":first" of randomSelector ends
        // here.
        return true;
    }

    bool attribute(const HtmlNode& n, const css::AttributeSelector& test) const
    {
        const std::string v = n.getAttribute(test.name);
        const std::string& x = test.value;
        switch (test.op) {
        case css::AttributeOperator::Exists: return n.hasAttribute(test.name);
        case css::AttributeOperator::Equals: return v == x;
        case css::AttributeOperator::Includes: {
            // Without this, two blanks in a row would yield an empty word equal to the empty
            // value.
            if (x.empty())
                return false;
            std::string word;
            // The added blank closes the last word, so "w v" gives both "w" and "v".
            for (const char c : v + " ") {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                    if (word == x)
                        return true;
                    word.clear();
                } else {
                    word += c;
                }
            }
            return false;
        }
        case css::AttributeOperator::Prefix: return v.compare(0, x.size(), x) == 0 && v.size() >= x.size();
        // The size test must come first: with a value shorter than x the unsigned difference would
        // wrap, and compare throws for a start past the end.
        case css::AttributeOperator::Suffix: return v.size() >= x.size() && v.compare(v.size() - x.size(), x.size(), x) == 0;
        case css::AttributeOperator::Substring: return v.find(x) != std::string::npos;
        // "en" accepts "en" and "en-GB" but not "english", since the dash is part of what is
        // looked for. rfind from 0 looks at the start of the value only.
        case css::AttributeOperator::DashMatch: return v == x || (x.size() < v.size() && v.rfind(x + "-", 0) == 0);
        }
        return false;
    }

    bool compound(const HtmlNode* n, const css::CompoundSelector& c) const
    {
        if (!n)
            return false;
        bool marker = false;
        for (const std::string& text : c.pseudoClasses)
            marker = marker || text == "nodes" || text == "node-all" || text == "all-node";
        // A text node is matched only by a compound made of pseudo-classes alone, one of them a
        // node marker; its other pseudo-classes are not tested. Comments fail the next test,
        // marker or not.
        if (n->isText())
            return marker && c.tag.empty() && c.id.empty() && c.classes.empty() && c.attributes.empty();
        if (!n->isElement())
            return false;
        if (!c.tag.empty() && c.tag != n->tag)
            return false;
        if (!c.id.empty() && n->getAttribute("id") != c.id)
            return false;
        for (const std::string& name : c.classes)
            if (std::find(n->classes.begin(), n->classes.end(), name) == n->classes.end())
                return false;
        for (const auto& test : c.attributes)
            if (!attribute(*n, test))
                return false;
        for (const std::string& text : c.pseudoClasses)
            if (!pseudo(*n, text))
                return false;
        return true;
    }

    // Matches from right to left: n has to fit part i, and the combinator stored with that part
    // says where to look for part i + 1. In "ul > .a b" part 0 is b with the descendant
    // combinator, part 1 is .a with the child one, part 2 is ul. An empty chain matches nothing.
    bool chain(const HtmlNode* n, const css::SelectorChain& chain, size_t i) const
    {
        if (!n || i >= chain.size() || !compound(n, chain[i].compound))
            return false;
        if (i + 1 == chain.size())
            return true;
        const HtmlNode* parent = parentOf(n);
        switch (chain[i].combinator) {
        case css::Combinator::Descendant:
            // All ancestors are tried, not just the nearest that fits. In "ul > .a b" the closest
            // .a may sit in a div while one further up sits in the ul.
            for (const HtmlNode* a = parent; a; a = parentOf(a))
                if (this->chain(a, chain, i + 1))
                    return true;
            return false;
        // A missing parent needs no test here, as the call answers false for null.
        case css::Combinator::Child: return this->chain(parent, chain, i + 1);
        case css::Combinator::NextSibling:
        case css::Combinator::SubsequentSibling: {
            if (!parent)
                return false;
            // Walks back from the sibling just before n. The index is compared before it is
            // lowered, so a first child, at 0, skips the loop and nothing wraps.
            for (size_t j = indexInParent(*n); j-- > 0;) {
                const HtmlNode* sibling = parent->children[j].get();
                if (!sibling->isElement())
                    continue;
                if (this->chain(sibling, chain, i + 1))
                    return true;
                // "+" looks at the nearest element sibling only, "~" goes on to the first child.
                if (chain[i].combinator == css::Combinator::NextSibling)
                    return false;
            }
            return false;
        }
        }
        return false;
    }

    std::set<const HtmlNode*> query(const HtmlNodePtr& root, const std::string& selectors) const
    {
        std::set<const HtmlNode*> out;
        std::vector<HtmlNodePtr> nodes;
        collect(root, nodes);
        for (const std::string& piece : css::splitSelectorList(selectors)) {
            const css::SelectorChain parsed = css::parseSelectorChain(piece);
            for (const HtmlNodePtr& node : nodes)
                if (node != root && chain(node.get(), parsed, 0))
                    out.insert(node.get());
        }
        return out;
    }
};

std::string randomSelector(Random& random)
{
    const char* const pseudos[] = {
        ":first-child", ":last-child", ":only-child", ":only-of-type", ":first-of-type", ":last-of-type",
        ":empty", ":root", ":scope", ":nth-child(2n+1)", ":nth-child(odd)", ":nth-last-child(2)",
        ":nth-of-type(even)", ":nth-last-of-type(-n+2)", ":not(.a)", ":not(p, .b)", ":is(div, .c)",
        ":where(span)", ":has(p)", ":has(> .a)", ":has(li b)", ":disabled", ":enabled", ":checked", ":hover",
        ":focus-within", ":first", ":nodes", ":focus"};
    const char* const attributes[] = {"[title]", "[title='w v']", "[title~=v]", "[lang|=en]", "[data-x^=1]",
                                      "[data-x$=2]", "[title*=' ']", "[id]", "[class~=a]"};
    const char* const combinators[] = {" ", " > ", " + ", " ~ ", ">"};
    std::string out;
    // One or two pieces of one to three compounds each.
    const size_t listLength = 1 + pick(random, 2);
    for (size_t l = 0; l < listLength; ++l) {
        if (l)
            out += ", ";
        const size_t steps = 1 + pick(random, 3);
        for (size_t s = 0; s < steps; ++s) {
            if (s)
                out += combinators[pick(random, std::size(combinators))];
            std::string compound;
            switch (pick(random, 4)) {
            case 0: compound += Tags[pick(random, std::size(Tags))]; break;
            case 1: compound += "*"; break;
            default: break;
            }
            if (pick(random, 5) == 0)
                compound += "#n" + std::to_string(pick(random, 40));
            if (pick(random, 2))
                compound += std::string(".") + Classes[pick(random, std::size(Classes))];
            if (pick(random, 4) == 0)
                compound += attributes[pick(random, std::size(attributes))];
            if (pick(random, 3) == 0)
                compound += pseudos[pick(random, std::size(pseudos))];
            // A compound may end up with nothing drawn; the star keeps a combinator or comma from
            // standing without an operand.
            out += compound.empty() ? "*" : compound;
        }
    }
    return out;
}

// ---- invariants ----

void checkLinks(const std::vector<HtmlNodePtr>& pool)
{
    // Takes the whole pool and not just the tree, so detached subtrees are held to the same rules.
    // The ASSERT macros leave only this function, so the caller has to ask whether one failed.
    for (const HtmlNodePtr& node : pool) {
        for (size_t i = 0; i < node->children.size(); ++i) {
            const HtmlNodePtr& child = node->children[i];
            ASSERT_EQ(child->parent.lock(), node);
            ASSERT_EQ(child->previousSibling.lock(), i ? node->children[i - 1] : nullptr);
            ASSERT_EQ(child->nextSibling.lock(), i + 1 < node->children.size() ? node->children[i + 1] : nullptr);
        }
        // A node taken out must not keep pointers to its former siblings.
        if (node->parent.expired()) {
            ASSERT_TRUE(node->previousSibling.expired());
            ASSERT_TRUE(node->nextSibling.expired());
        }
    }
}

void checkIndexes(const HtmlNodePtr& root)
{
    std::vector<HtmlNodePtr> nodes;
    collect(root, nodes);
    // First the indexes are checked against the tree, so nothing in them is expired or has left
    // it, and entries are counted on the way. Then each element is checked against those counts,
    // so none is missing or listed too often.
    std::set<const HtmlNode*> inTree;
    for (const HtmlNodePtr& node : nodes)
        inTree.insert(node.get());

    std::unordered_map<const HtmlNode*, size_t> tagEntries;
    for (const auto& [tag, list] : root->tagIndex)
        for (const auto& weak : list) {
            const HtmlNodePtr node = weak.lock();
            ASSERT_TRUE(node && inTree.contains(node.get())) << "stale tag entry " << tag;
            ASSERT_EQ(node->tag, tag);
            ++tagEntries[node.get()];
        }
    std::map<std::pair<const HtmlNode*, std::string>, size_t> classEntries;
    for (const auto& [name, list] : root->classIndex)
        for (const auto& weak : list) {
            const HtmlNodePtr node = weak.lock();
            ASSERT_TRUE(node && inTree.contains(node.get())) << "stale class entry " << name;
            ++classEntries[{node.get(), name}];
        }
    for (const auto& [id, weak] : root->idIndex) {
        const HtmlNodePtr node = weak.lock();
        ASSERT_TRUE(node && inTree.contains(node.get())) << "stale id entry " << id;
        ASSERT_EQ(node->getAttribute("id"), id);
    }
    for (const HtmlNodePtr& node : nodes) {
        if (!node->isElement() || node == root)
            continue;
        // The map gives 0 for a node it does not hold, so a missing entry shows as 0 against 1.
        ASSERT_EQ(tagEntries[node.get()], 1u) << node->tag;
        for (const std::string& name : node->classes)
        {
            // A class written twice on an element is expected twice in the index: "a b a" needs
            // two entries under a.
            const size_t expected = size_t(std::count(node->classes.begin(), node->classes.end(), name));
            // make_pair instead of braces, because the macro would split its arguments at a comma
            // that is not inside parentheses.
            ASSERT_EQ(classEntries[std::make_pair(node.get(), name)], expected) << name;
        }
        const std::string id = node->getAttribute("id");
        if (!id.empty()) {
            // Ids are unique across the pool, so the entry has to lead to this very node and not
            // just to one with the same id.
            ASSERT_TRUE(root->idIndex.contains(id));
            ASSERT_EQ(root->idIndex.at(id).lock(), node);
        }
        // other nodes keep no index entries
        ASSERT_TRUE(node->idIndex.empty() && node->classIndex.empty() && node->tagIndex.empty());
        // A negative value means no position is cached. One that is cached must be right after
        // each edit, so whatever moves siblings has to clear or update it.
        if (node->elementPosition >= 0) {
            ASSERT_EQ(node->elementPosition, position(*node, false, false));
        }
        if (node->typePosition >= 0) {
            ASSERT_EQ(node->typePosition, position(*node, true, false));
        }
    }
}

void edit(Random& random, const HtmlNodePtr& root, std::vector<HtmlNodePtr>& pool, int& nextId)
{
    // Both are drawn from the same pool, so node may be target itself, lie above it or already be
    // its child. The calls have to keep a proper tree in all these cases; a cycle below the root
    // would keep collect from ending.
    const HtmlNodePtr node = pool[pick(random, pool.size())];
    HtmlNodePtr target = pool[pick(random, pool.size())];
    if (!target->isElement())
        target = root;
    switch (pick(random, 7)) {
    case 0:
    case 1:
        if (node != root)
            target->insertChild(node, pick(random, target->children.size() + 1));
        break;
    case 2:
        // The index may lie up to two past the end, where insertChild above gets at most the child
        // count.
        if (node != root)
            target->insertChildAt(node, pick(random, target->children.size() + 3));
        break;
    case 3: {
        auto fresh = std::make_shared<HtmlNode>();
        fresh->tag = Tags[pick(random, std::size(Tags))];
        fresh->attributes["id"] = "n" + std::to_string(nextId++);
        // No parser is involved, so the class goes into both places by hand: .a reads the class
        // list, [class~=a] reads the attribute. Both are set before the node joins the tree.
        fresh->classes.push_back(Classes[pick(random, std::size(Classes))]);
        fresh->attributes["class"] = fresh->classes.back();
        pool.push_back(fresh);
        target->appendChild(fresh);
        break;
    }
    case 4:
        if (!target->children.empty())
            target->removeChild(target->children[pick(random, target->children.size())]);
        else
            target->removeChild(node); // usually not a child: nothing happens
        break;
    case 5:
        // Also meets nodes that have no parent, the root among them.
        node->remove();
        break;
    default:
        if (pick(random, 4) == 0)
            target->removeChildren();
        else
            node->focused = !node->focused;
        break;
    }
}

TEST(HtmlRandomized, EditsKeepLinksAndIndexesAndQueriesMatchBruteForce)
{
    Random random(0x4854d1);
    int mismatches = 0;
    // 1500 documents with 25 edits and 2 queries each make 75000 comparisons.
    for (int document = 0; document < 1500; ++document) {
        int nextId = 0;
        const HtmlNodePtr root = HtmlParser::parse(randomHtml(random, nextId));
        std::vector<HtmlNodePtr> pool;
        collect(root, pool);
        // a second document whose nodes wander into the first
        const HtmlNodePtr other = HtmlParser::parse(randomHtml(random, nextId));
        // Only what lies below the second root joins the pool, so that root is never moved or used
        // as a target. It stays alive for the round and keeps the nodes not yet moved.
        for (const HtmlNodePtr& node : other->children)
            collect(node, pool);
        checkIndexes(root);

        for (int step = 0; step < 25; ++step) {
            edit(random, root, pool, nextId);
            checkLinks(pool);
            checkIndexes(root);
            // A failed ASSERT in the helpers returns from the helper only. Without this the run
            // would go on with a broken tree.
            if (::testing::Test::HasFatalFailure())
                return;

            for (int q = 0; q < 2; ++q) {
                const std::string selector = randomSelector(random);
                HtmlNodePtr scope = root;
                // The first query starts at the root, which holds the indexes; the second starts
                // at a random node of the tree, where answers from outside its subtree would show
                // up as a mismatch.
                if (q == 1) {
                    std::vector<HtmlNodePtr> inTree;
                    collect(root, inTree);
                    scope = inTree[pick(random, inTree.size())];
                }
                const std::vector<HtmlNodePtr> actual = scope->querySelectorAll(selector);
                const std::set<const HtmlNode*> actualSet = [&actual] {
                    std::set<const HtmlNode*> out;
                    for (const HtmlNodePtr& node : actual)
                        out.insert(node.get());
                    return out;
                }();
                // The set drops repeats, so a smaller size means that a node was answered twice.
                ASSERT_EQ(actualSet.size(), actual.size()) << "duplicates for " << selector;
                const std::set<const HtmlNode*> expected = BruteForce{scope.get()}.query(scope, selector);
                // The count rises only on a mismatch, and the first five are printed in full.
                // Later ones are only counted and fail the check at the end.
                if (actualSet != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "selector '" << selector << "' on " << root->outerHTML() << ": got "
                                  << actualSet.size() << ", brute force " << expected.size();
                const HtmlNodePtr first = scope->querySelector(selector);
                // The single query must agree with the first of the full answer, including null
                // when there is none.
                ASSERT_EQ(first, actual.empty() ? nullptr : actual.front()) << selector;
                checkIndexes(root); // queries fill the position caches
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
