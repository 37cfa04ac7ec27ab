// The tree of children, the id index, destruction, focus among siblings, locked
// children and the grabs.
#include <algorithm>
#include <cstdint>

#include "core/logger.h"
#include "script/luainterface.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "script/luacallouts.h"
#include "html/htmlnode.h"
#include "ui/uiwidget.h"

namespace {
// Position of a 1-based script index counted from the end when not positive.
int64_t positionOf(int64_t index, size_t count)
{
    // With 5 children, 1 gives position 0 and -1 gives 4. Zero gives 5, one past the last child.
    // The result can lie outside the list, so callers must clamp or check it.
    return index > 0 ? index - 1 : index + static_cast<int64_t>(count);
}
} // namespace

// Restores the rule that m_childIndex is the position in m_children plus one. The range is
// zero-based and excludes its end, so a caller passes just the positions that an insertion,
// removal or move has shifted.
void UIWidget::renumberChildren(size_t from, size_t to)
{
    siblingShapeChanged();
    to = std::min(to, m_children.size());
    for (size_t i = from; i < to; ++i)
        m_children[i]->m_childIndex = static_cast<int16_t>(i + 1);
}

bool UIWidget::scriptFieldIsTrue(const std::string& name)
{
    // Without a fields table there is nothing to look up, and nothing has been pushed on the Lua
    // stack yet.
    if (!hasFieldsTable())
        return false;
    pushFieldsTable();
    g_lua.getField(name);
    const bool truth = g_lua.toBoolean();
    // Takes off both the fields table and the value, leaving the Lua stack as it was found.
    g_lua.pop(2);
    return truth;
}

// The parent's script table names children that got their id from setId.
void UIWidget::setIdIndexField(const std::string& id, const UIWidgetPtr& value)
{
    if (!g_lua.isInitialized())
        return;
    // Storing nil removes a name from a Lua table, so a null pointer serves to clear the entry.
    if (value)
        g_lua.pushObject(value);
    else
        g_lua.pushNil();
    storeLuaField(id);
}

// Appends a child and connects it step by step: list, id index, parent link, layout, HTML tree,
// states and script name. The later steps rely on the child already being listed. A null,
// destroyed or already listed child is refused with a warning.
void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (isDestroyed())
        return;
    if (!child) {
        g_logger.warning("attempt to add a null child into a UIWidget");
        return;
    }
    if (child->isDestroyed()) {
        g_logger.warning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.warning("attempt to add a child again into a UIWidget");
        return;
    }

    // Remembered before the append, because this sibling stops being the last one and its states
    // must be updated at the end.
    const UIWidgetPtr oldLastChild = m_children.empty() ? nullptr : m_children.back();

    // Must come before setParent, which calls addChild itself when the parent does not list the
    // child yet.
    m_children.push_back(child);
    // Ids need not be unique among siblings: the child added last takes over the entry.
    m_childrenById[child->getId()] = child;
    siblingShapeChanged();
    child->m_childIndex = static_cast<int16_t>(m_children.size());
    child->setParent(self());
    child->noteLayoutChange();

    // A widget without a layout gets an anchor layout with its first child.
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(self());
    m_layout->addWidget(child);

    // SIZE_MAX stands for the end of the list, as it does in raiseChild.
    htmlChildInserted(child, SIZE_MAX);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(false);
        // Appended: the boxes sized by this content follow it, and the new child
        // is sized and placed after the others, which stay where they are.
        invalidateContentWidths();
        child->scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    }

    child->refreshAllStates();

    // Only ids given through setId are published, and a script field of that name that already
    // holds a true value is left alone.
    if (child->hasFlag(FlagIdSet) && g_lua.isInitialized() && !scriptFieldIsTrue(child->getId()))
        setIdIndexField(child->getId(), child);

    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }

    g_ui.refreshHoverFor(child);
}

// Places a child at a script index. Unlike addChild it shifts the siblings behind the new place,
// so these are renumbered and the index-dependent states of the children are updated.
void UIWidget::insertChild(int32_t index, const UIWidgetPtr& child)
{
    if (isDestroyed())
        return;
    if (!child) {
        g_logger.warning("attempt to insert a null child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.warning("attempt to insert a child again into a UIWidget");
        return;
    }

    // With 3 children, index 1 gives position 0, -1 gives 2 (before the last child), 0 gives 3
    // (the end), 10 is clamped to 3 and -9 to 0.
    const int64_t n = std::clamp<int64_t>(positionOf(index, m_children.size()), 0, static_cast<int64_t>(m_children.size()));

    // A child still under another parent moves here like any other: its recorded
    // index belongs to that parent and says nothing about this one.
    if (const UIWidgetPtr oldParent = child->getParent(); oldParent && oldParent.get() != this)
        oldParent->removeChild(child);

    const auto pos = static_cast<size_t>(n);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(pos), child);
    m_childrenById[child->getId()] = child;
    // Children before the insertion point keep their numbers.
    renumberChildren(pos, m_children.size());

    child->setParent(self());
    child->noteLayoutChange();
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(self());
    m_layout->addWidget(child);

    htmlChildInserted(child, pos);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(true);
        htmlChildListChanged();
    }

    if (!child->isDestroyed())
        child->refreshAllStates();
    updateChildrenIndexStates();
    g_ui.refreshHoverFor(child);
}

// Undoes what addChild set up. Focus and lock are released while the child is still listed, then
// it leaves the list and the parent link, layout, HTML tree and script name follow. The focus is
// passed on last, when the remaining siblings are in their final order.
void UIWidget::removeChild(const UIWidgetPtr& child)
{
    if (isDestroyed())
        return;
    const auto it = child ? std::find(m_children.begin(), m_children.end(), child) : m_children.end();
    if (it == m_children.end()) {
        g_logger.error("attempt to remove an unknown child from a UIWidget");
        return;
    }

    const bool focusAnother = m_focusedChild == child;
    if (focusAnother)
        focusChild(nullptr, Fw::ActiveFocusReason);
    // Must happen before the child leaves the list, because unlockChild refuses a widget that is
    // not a child.
    if (isChildLocked(child))
        unlockChild(child);

    const auto index = static_cast<size_t>(it - m_children.begin());
    m_children.erase(it);
    ++s_childListLosses;
    noteLayoutChange();
    const auto byId = m_childrenById.find(child->getId());
    if (byId != m_childrenById.end())
        m_childrenById.erase(byId);
    renumberChildren(index, m_children.size());
    // -1 marks a widget that has no place in a parent's list.
    child->m_childIndex = -1;

    // The child is already off the list, so setParent finds nothing to remove and does not call
    // back into removeChild.
    child->setParent(nullptr);
    if (m_layout)
        m_layout->removeWidget(child);

    htmlChildRemoved(child);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(true);
        htmlChildListChanged();
    }

    if (child->hasFlag(FlagIdSet) && g_lua.isInitialized() && scriptFieldIsTrue(child->getId()))
        setIdIndexField(child->getId(), nullptr);

    if (!child->isDestroyed())
        child->refreshAllStates();
    updateChildrenIndexStates();

    // Another child gets the focus only if the removed one had it, the policy allows it and no
    // handler has focused a child meanwhile. As nothing is focused now, the search starts at the
    // last child.
    if (m_autoFocusPolicy != Fw::AutoFocusNone && focusAnother && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);

    g_ui.refreshHoverFor(child);
}

void UIWidget::removeChildByIndex(uint32_t index)
{
    // An index of 0 becomes the position one past the end and fails the check below, so it is
    // ignored without a message. So is an index beyond the list.
    const int64_t pos = positionOf(static_cast<int64_t>(index), m_children.size());
    if (pos >= 0 && pos < static_cast<int64_t>(m_children.size()))
        removeChild(m_children[static_cast<size_t>(pos)]);
}

void UIWidget::removeChildren()
{
    if (isDestroyed())
        return;
    // The local pointer makes sure that the layout whose updates are paused is the same one that
    // resumes them, even if m_layout changes in between.
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    // Cleared up front, so removeChild sees no focused or locked child and skips the work of
    // passing the focus on or changing the enabled states.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    while (!m_children.empty())
        removeChild(m_children.front());
    if (layout)
        layout->enableUpdates();
}

// Destroys the children from front to back with layout updates paused. Focus, locks and the id
// index are emptied at once instead of child by child, and no focus events are sent for it.
void UIWidget::destroyChildren()
{
    if (isDestroyed())
        return;
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();
    siblingShapeChanged();
    // The list is tested afresh on each round, so a child that a destroy handler adds meanwhile is
    // destroyed too.
    while (!m_children.empty()) {
        // This copy keeps the child alive after the list has let go of it.
        const UIWidgetPtr child = m_children.front();
        m_children.pop_front();
        ++s_childListLosses;
        noteLayoutChange();
        // Unlinking comes before destroy(), which would otherwise find a parent and ask it to
        // remove the child.
        child->setParent(nullptr);
        if (layout)
            layout->removeWidget(child);
        child->destroy();
        child->m_childIndex = -1;
        // The script name is cleared after destroy(), so an "onDestroy" handler can still reach
        // the child by its name in the parent's table.
        if (child->hasFlag(FlagIdSet) && g_lua.isInitialized() && scriptFieldIsTrue(child->getId()))
            setIdIndexField(child->getId(), nullptr);
    }
    if (layout)
        layout->enableUpdates();
}

// Searches the whole list, so the cost grows with the number of children. A null pointer gives
// false.
bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return child && std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

// Moves a child to the front of the list. A child that is there already causes no work, and a
// widget that is not a child is reported as an error.
void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child || (!m_children.empty() && m_children.front() == child))
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.error("cannot find child");
        return;
    }
    m_children.erase(it);
    m_children.push_front(child);
    noteLayoutChange();
    htmlChildMoved(child, 0);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(true);
        htmlChildListChanged();
    }
    renumberChildren(0, m_children.size());
    updateChildrenIndexStates();
}

// Moves a child to the end of the list.
void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.error("cannot find child");
        return;
    }
    const auto from = static_cast<size_t>(it - m_children.begin());
    m_children.erase(it);
    m_children.push_back(child);
    noteLayoutChange();
    htmlChildMoved(child, SIZE_MAX);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(true);
        htmlChildListChanged();
    }
    // Only the children from the old position on have shifted. Raising the second of 5 children
    // renumbers positions 1 to 4.
    renumberChildren(from, m_children.size());
    updateChildrenIndexStates();
}

void UIWidget::lower()
{
    if (const UIWidgetPtr parent = getParent())
        parent->lowerChild(self());
}

void UIWidget::raise()
{
    if (const UIWidgetPtr parent = getParent())
        parent->raiseChild(self());
}

// Moves a child to a 1-based index. Unlike insertChild it does not clamp or count from the end: an
// index outside 1 to the number of children is an error and changes nothing.
void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int32_t index)
{
    if (isDestroyed() || !child || index == child->m_childIndex)
        return;
    if (index < 1 || index > static_cast<int32_t>(m_children.size())) {
        g_logger.error("moving {} to index {} on {}", child->getId(), index, m_id);
        return;
    }
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.error("cannot find child");
        return;
    }
    const auto from = static_cast<size_t>(it - m_children.begin());
    const auto to = static_cast<size_t>(index - 1);
    m_children.erase(it);
    // The position needs no correction for the removal just done. Moving a to index 3 in a, b, c,
    // d leaves b, c, d, and inserting at 2 gives b, c, a, d.
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(to), child);
    noteLayoutChange();
    htmlChildMoved(child, to);
    if (m_htmlNode && child->m_htmlNode) {
        updateFitContentParents(true);
        htmlChildListChanged();
    }
    // Children outside the span between the old and new place keep their numbers. For a move from
    // position 0 to 2, positions 0 to 2 are renumbered.
    renumberChildren(std::min(from, to), std::max(from, to) + 1);
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& childrens)
{
    if (isDestroyed())
        return;
    // Only a permutation of the current children keeps the tree whole: a missing
    // child would keep a parent that no longer lists it, a foreign one would gain a
    // parent that does not know it.
    bool valid = childrens.size() == m_children.size();
    if (valid) {
        // Sorting the raw pointers compares the two lists regardless of order and also catches
        // duplicates: a, a, b has the right length for a, b, c but differs once sorted.
        std::vector<const UIWidget*> current, given;
        for (const auto& c : m_children)
            current.push_back(c.get());
        for (const auto& c : childrens)
            given.push_back(c.get());
        std::sort(current.begin(), current.end());
        std::sort(given.begin(), given.end());
        valid = current == given;
    }
    if (!valid) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }
    m_children.assign(childrens.begin(), childrens.end());
    noteLayoutChange();
    renumberChildren(0, m_children.size());
    htmlChildrenReordered();
    if (m_htmlNode) {
        updateFitContentParents(false);
        htmlChildListChanged();
    }
    updateChildrenIndexStates();
    updateLayout();
}

// Works together with addChild and removeChild, which call it as it calls them. Whichever is
// entered first, the child list is changed before the link, and the hasChild tests here end the
// recursion. A move from one parent to another thus runs the full removal and then the full
// addition.
void UIWidget::setParent(const UIWidgetPtr& parent)
{
    const UIWidgetPtr oldParent = getParent();
    if (parent == oldParent)
        return;
    // The old parent's list may hold the last reference, so this one keeps the widget alive during
    // the move.
    const UIWidgetPtr keep = self();
    if (oldParent && oldParent->hasChild(keep))
        oldParent->removeChild(keep);
    // Covers the call from removeChild, where the old parent no longer lists this widget but the
    // link to it still exists.
    linkParent(nullptr);
    if (parent) {
        linkParent(parent);
        if (!parent->hasChild(keep))
            parent->addChild(keep);
    }
}

// Renames the widget and moves its entries in the parent's id index and script table to the new
// id. Setting the current id again does nothing, not even the callback.
void UIWidget::setId(const std::string& id)
{
    if (id == m_id)
        return;
    // The flag lets addChild and removeChild keep the parent's script field for this id up to
    // date.
    setFlag(FlagIdSet, true);
    if (const UIWidgetPtr parent = getParent()) {
        const UIWidgetPtr keep = self();
        if (g_lua.isInitialized()) {
            parent->setIdIndexField(m_id, nullptr);
            parent->setIdIndexField(id, keep);
        }
        const auto it = parent->m_childrenById.find(m_id);
        // A sibling with the same id may own this entry by now, and then it must stay.
        if (it != parent->m_childrenById.end() && it->second == keep)
            parent->m_childrenById.erase(it);
        parent->m_childrenById[id] = keep;
        siblingShapeChanged();
    }
    m_id = id;
    // Called after m_id has changed, so the handler reads the new id from the widget.
    callLuaField("onIdChange", id);
}

// Leaves the parent first and then releases the subtree. A second call logs a warning and runs the
// release again, but without another "onDestroy".
void UIWidget::destroy()
{
    const bool again = isDestroyed();
    if (again)
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, m_source);
    // The parent may hold the last reference.
    const UIWidgetPtr keep = self();
    // Set before removeChild runs, which then skips refreshing the states of a widget that is
    // about to go.
    setFlag(FlagDestroyed, true);
    if (const UIWidgetPtr parent = getParent())
        parent->removeChild(keep);
    releaseOnDestroy(!again);
}

// The destroy notification: releases the subtree without removing children one by
// one; each widget hears "onDestroy" once.
void UIWidget::releaseOnDestroy(bool notify)
{
    const UIWidgetPtr keep = self();
    setFlag(FlagEnabled | FlagVisible, false);
    setFlag(FlagDestroyed, true);
    m_focusedChild = nullptr;
    if (m_layout) {
        // Someone else may still hold the layout, so it is detached from this widget before the
        // pointer is dropped.
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    // Changes only the link. setParent would go through the parent's removeChild, which the
    // recursion over the children is meant to avoid.
    linkParent(nullptr);
    m_lockedChildren.clear();
    m_childrenById.clear();
    siblingShapeChanged();
    UIWidgetList children;
    // With the list swapped into a local one, this widget already has no children when their
    // handlers run, and those handlers cannot disturb the loop.
    children.swap(m_children);
    s_childListLosses += children.size();
    noteLayoutChange();
    for (const UIWidgetPtr& child : children) {
        child->m_childIndex = -1;
        // Descendants are released first, so their "onDestroy" runs before that of this widget.
        child->releaseOnDestroy(true);
    }
    // The callbacks are run from a local copy, so one that leads back to this widget cannot alter
    // the map being walked.
    auto callbacks = std::move(m_destroyCallbacks);
    m_destroyCallbacks.clear();
    for (auto& [name, callback] : callbacks) {
        if (callback)
            callback();
    }
    if (notify)
        callLuaField("onDestroy");
    // Must follow the "onDestroy" call, since the handler is looked up among the widget's Lua
    // fields.
    releaseLuaFieldsTable();
    g_ui.onWidgetDestroy(keep);
    // The node leaves its document (queries no longer find it) and the pair breaks.
    if (const std::shared_ptr<HtmlNode> node = std::move(m_htmlNode))
        node->remove();
}

void UIWidget::addOnDestroyCallback(const std::string& name, std::function<void()> callback)
{
    if (isDestroyed() || !callback)
        return;
    // The first callback registered under a name stays. A later one with the same name is dropped
    // silently, so it must be removed before it can be replaced.
    m_destroyCallbacks.try_emplace(name, std::move(callback));
}

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    if (!isDestroyed())
        m_destroyCallbacks.erase(name);
}

// ---- focus ----

void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("Attempt to focus an unknown child in a UIWidget");
        return;
    }
    const UIWidgetPtr oldFocused = m_focusedChild;
    // Changed before the states are updated and the handlers run, so they already see the new
    // focused child.
    m_focusedChild = child;

    if (child) {
        child->setLastFocusReason(reason);
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    // Either child may be null here, when nothing was focused before or nothing is now.
    onChildFocusChange(child, oldFocused, reason);
}

bool UIWidget::isFocusCandidate(const UIWidgetPtr& child) const
{
    // The focused child itself does not count, so a search finds another child or none.
    return child && child != m_focusedChild && child->hasFlag(FlagEnabled) && child->hasFlag(FlagFocusable) &&
           !child->hasState(Fw::HiddenState);
}

// Focuses the next suitable child, or the first one when none is focused. If no child qualifies,
// the focus stays where it is.
void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    const size_t count = m_children.size();
    UIWidgetPtr candidate;
    if (!m_focusedChild) {
        for (const auto& child : m_children) {
            if (isFocusCandidate(child)) {
                candidate = child;
                break;
            }
        }
    } else {
        const auto focusedIt = std::find(m_children.begin(), m_children.end(), m_focusedChild);
        const size_t focused = static_cast<size_t>(focusedIt - m_children.begin());
        if (focused == count)
            return;
        // Without rotation the search stops at the end of the list. With 5 children and position 3
        // focused it tries only 4, while with rotation it tries 4, 0, 1 and 2.
        const size_t steps = rotate ? count : count - focused;
        for (size_t step = 1; step < steps; ++step) {
            const auto& child = m_children[(focused + step) % count];
            if (isFocusCandidate(child)) {
                candidate = child;
                break;
            }
        }
    }
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

// The mirror image of focusNextChild: it walks toward the front and, when nothing is focused,
// begins at the back.
void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    const size_t count = m_children.size();
    UIWidgetPtr candidate;
    if (!m_focusedChild) {
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            if (isFocusCandidate(*it)) {
                candidate = *it;
                break;
            }
        }
    } else {
        const auto focusedIt = std::find(m_children.begin(), m_children.end(), m_focusedChild);
        const size_t focused = static_cast<size_t>(focusedIt - m_children.begin());
        if (focused == count)
            return;
        // With 5 children and position 1 focused, only 0 is tried without rotation, and 0, 4, 3
        // and 2 with it.
        const size_t steps = rotate ? count : focused + 1;
        for (size_t step = 1; step < steps; ++step) {
            // Adding count first keeps the unsigned difference from dropping below zero before the
            // remainder is taken.
            const auto& child = m_children[(focused + count - step) % count];
            if (isFocusCandidate(child)) {
                candidate = child;
                break;
            }
        }
    }
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

void UIWidget::focus()
{
    if (isDestroyed() || !isFocusable())
        return;
    if (const UIWidgetPtr parent = getParent())
        parent->focusChild(self(), Fw::ActiveFocusReason);
}

// Climbs from this widget to the root and focuses each focusable widget within its parent. One
// that is not focusable is skipped, but the climb goes on above it.
void UIWidget::focusWithParents()
{
    if (isDestroyed())
        return;
    UIWidgetPtr widget = self();
    while (widget && !widget->isDestroyed()) {
        UIWidgetPtr parent = widget->getParent();
        if (!parent)
            break;
        if (widget->isFocusable())
            parent->focusChild(widget, Fw::MouseFocusReason);
        widget = parent;
    }
}

void UIWidget::setFocusable(bool focusable)
{
    if (isFocusable() == focusable)
        return;
    // Set before the focus moves, because focus() refuses a widget that is not focusable.
    setFlag(FlagFocusable, focusable);
    const UIWidgetPtr parent = getParent();
    if (!parent)
        return;
    // A widget that becomes focusable takes the focus only if no sibling has it and the policy
    // allows it. One that stops being focusable hands it to an earlier sibling, wrapping round,
    // and keeps it if no other child qualifies.
    if (focusable && !parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
        focus();
    else if (!focusable && hasState(Fw::FocusState))
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
}

// ---- locks ----

void UIWidget::applyLockEnabling()
{
    // The front of the list is the most recent lock, and it alone decides which child is enabled.
    // With no lock left, every child is enabled, whatever its state was before.
    const UIWidgetPtr lockedChild = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    // Copy: setEnabled runs script events that may change the children.
    const UIWidgetList children = m_children;
    for (const auto& child : children)
        child->setEnabled(!lockedChild || child == lockedChild);
    if (lockedChild && lockedChild->isFocusable())
        focusChild(lockedChild, Fw::ActiveFocusReason);
}

// Makes the child the only enabled one among its siblings. Locks stack up: after locking A and
// then B, only B is enabled, and unlocking B gives way to A again.
void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.error("cannot find child");
        return;
    }
    // Taking out the old entry first keeps a child from being listed twice and moves its lock to
    // the front.
    if (isChildLocked(child))
        unlockChild(child);
    m_lockedChildren.push_front(child);
    applyLockEnabling();
}

// Releases one lock wherever it stands in the list and applies the newest remaining one. A child
// that is not locked is left alone without a message.
void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.error("cannot find child");
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if (it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);
    applyLockEnabling();
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return child && std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

void UIWidget::lock()
{
    if (const UIWidgetPtr parent = getParent())
        parent->lockChild(self());
}

void UIWidget::unlock()
{
    if (const UIWidgetPtr parent = getParent())
        parent->unlockChild(self());
}

// ---- grabs ----

void UIWidget::grabMouse()
{
    if (!isDestroyed())
        g_ui.setMouseReceiver(self());
}

void UIWidget::ungrabMouse()
{
    // Only the current receiver may give the mouse back, otherwise this call would end a grab that
    // another widget has taken since.
    if (g_ui.getMouseReceiver().get() == this)
        g_ui.restoreMouseReceiver();
}

void UIWidget::grabKeyboard()
{
    if (!isDestroyed())
        g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    // The same rule as for the mouse: a widget that no longer receives the keyboard changes
    // nothing.
    if (g_ui.getKeyboardReceiver().get() == this)
        g_ui.restoreKeyboardReceiver();
}
