// Tree edits of HtmlNode and the upkeep of the indexes on the topmost node.
#include <algorithm>
#include <unordered_set>

#include "html/htmlnode.h"
#include "html/asciitext.h"

namespace {

HtmlNode::WidgetInsertHook s_widgetInsertHook = nullptr;

void clearLinks(HtmlNode& node)
{
    node.parent.reset();
    node.previousSibling.reset();
    node.nextSibling.reset();
}

// Elements of the subtrees below the given tops, tops included.
template<typename Visit>
void walkElements(const std::vector<HtmlNode*>& tops, Visit visit)
{
    std::vector<HtmlNode*> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == HtmlNodeType::Element)
            visit(*node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Drops the subtrees from the indexes of root: one pass over each touched list.
void unindexAll(HtmlNode& root, const std::vector<HtmlNode*>& tops)
{
    std::unordered_set<const HtmlNode*> gone;
    std::unordered_set<std::string> tags;
    std::unordered_set<std::string> classes;
    walkElements(tops, [&](HtmlNode& element) {
        gone.insert(&element);
        if (!element.tag.empty() && element.tag != "root")
            tags.insert(htmltext::lowerAscii(element.tag));
        if (const auto id = element.attributes.find("id"); id != element.attributes.end() && !id->second.empty()) {
            const auto entry = root.idIndex.find(id->second);
            if (entry != root.idIndex.end()) {
                const HtmlNodePtr indexed = entry->second.lock();
                if (indexed.get() == &element)
                    root.idIndex.erase(entry);
            }
        }
        for (const std::string& name : element.classes)
            classes.insert(name);
    });
    const auto filter = [&gone](std::unordered_map<std::string, std::vector<HtmlNodeWeakPtr>>& index,
                                const std::unordered_set<std::string>& keys) {
        for (const std::string& key : keys) {
            const auto list = index.find(key);
            if (list == index.end())
                continue;
            std::erase_if(list->second, [&gone](const HtmlNodeWeakPtr& entry) {
                const HtmlNodePtr node = entry.lock();
                return !node || gone.contains(node.get());
            });
        }
    };
    filter(root.tagIndex, tags);
    filter(root.classIndex, classes);
}

} // namespace

void HtmlNode::setWidgetInsertHook(WidgetInsertHook hook) { s_widgetInsertHook = hook; }

HtmlNode::WidgetInsertHook HtmlNode::getWidgetInsertHook() { return s_widgetInsertHook; }

HtmlNodePtr HtmlNode::getRoot()
{
    HtmlNodePtr node = shared_from_this();
    while (HtmlNodePtr up = node->parent.lock())
        node = std::move(up);
    return node;
}

void HtmlNode::indexElement(const HtmlNodePtr& element)
{
    if (!element->tag.empty() && element->tag != "root")
        tagIndex[htmltext::lowerAscii(element->tag)].push_back(element);
    if (const auto id = element->attributes.find("id"); id != element->attributes.end() && !id->second.empty())
        idIndex[id->second] = element;
    for (const std::string& name : element->classes)
        classIndex[name].push_back(element);
}

void HtmlNode::indexSubtree(const HtmlNodePtr& child)
{
    if (!child)
        return;
    const HtmlNodePtr root = getRoot();
    std::vector<HtmlNodePtr> stack{child};
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        if (node->type == HtmlNodeType::Element)
            root->indexElement(node);
        // Children pushed in document order: each node's children are handled last to first.
        for (const HtmlNodePtr& grandChild : node->children)
            stack.push_back(grandChild);
    }
}

void HtmlNode::unindexSubtree(const HtmlNodePtr& child)
{
    if (child)
        unindexAll(*getRoot(), {child.get()});
}

void HtmlNode::unlinkChildAt(size_t index)
{
    HtmlNode* before = index > 0 ? children[index - 1].get() : nullptr;
    HtmlNode* after = index + 1 < children.size() ? children[index + 1].get() : nullptr;
    if (before)
        before->nextSibling.reset();
    if (after)
        after->previousSibling.reset();
    if (before && after) {
        before->nextSibling = children[index + 1];
        after->previousSibling = children[index - 1];
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
}

void HtmlNode::insertChild(const HtmlNodePtr& childRef, size_t index)
{
    if (!childRef)
        return;
    const HtmlNodePtr child = childRef; // the caller's pointer may live in a child list we change
    // A node cannot go below itself: the tree would become a cycle.
    for (const HtmlNode* node = this; node;) {
        if (node == child.get())
            return;
        const HtmlNodePtr up = node->parent.lock();
        node = up.get();
    }

    if (const HtmlNodePtr oldParent = child->parent.lock()) {
        // Out of the old place and out of the indexes first: indexed again below,
        // so a move never leaves a stale or a second entry behind.
        oldParent->unindexSubtree(child);
        const auto it = std::find(oldParent->children.begin(), oldParent->children.end(), child);
        if (it != oldParent->children.end())
            oldParent->unlinkChildAt(static_cast<size_t>(it - oldParent->children.begin()));
        clearLinks(*child);
        if (oldParent.get() != this)
            resetPositionCache(*oldParent);
    }
    // Entries a former topmost node kept would go stale below another root.
    child->idIndex.clear();
    child->classIndex.clear();
    child->tagIndex.clear();

    index = std::min(index, children.size());
    const size_t count = children.size();
    if (count > 0) {
        if (index > 0) {
            children[index - 1]->nextSibling = child;
            child->previousSibling = children[index - 1];
        }
        if (index < count) {
            child->nextSibling = children[index];
            children[index]->previousSibling = child;
        }
    }
    child->parent = weak_from_this();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);

    indexSubtree(child);
    resetPositionCache(*this);
    if (s_widgetInsertHook)
        if (const std::shared_ptr<UIWidget> widget = getWidget())
            s_widgetInsertHook(widget);
}

void HtmlNode::insertChildAt(const HtmlNodePtr& child, size_t index)
{
    insertChild(child, std::min(index, children.size()));
}

void HtmlNode::removeChild(const HtmlNodePtr& child)
{
    if (!child)
        return;
    const auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return;
    const HtmlNodePtr keep = child; // the caller's pointer may be the vector entry itself
    unindexSubtree(keep);
    unlinkChildAt(static_cast<size_t>(it - children.begin()));
    clearLinks(*keep);
    resetPositionCache(*this);
}

void HtmlNode::removeChildren()
{
    if (children.empty())
        return;
    std::vector<HtmlNode*> tops;
    tops.reserve(children.size());
    for (const HtmlNodePtr& child : children)
        tops.push_back(child.get());
    unindexAll(*getRoot(), tops);
    for (const HtmlNodePtr& child : children)
        clearLinks(*child);
    children.clear();
    resetPositionCache(*this);
}

void HtmlNode::remove()
{
    if (const HtmlNodePtr parentNode = parent.lock())
        parentNode->removeChild(shared_from_this());
}
