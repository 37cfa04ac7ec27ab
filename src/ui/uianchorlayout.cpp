/*
 * Places a parent's children by hanging their edges on edges of the parent, of siblings or of a
 * containing block. A child's anchors form a group, found through a slot cached on the widget and
 * tagged with the layout's serial. A pass walks the children, and updateWidget first places the
 * target a child hangs on, by recursion, then moves or stretches the child's rectangle anchor by
 * anchor. Clearing does not erase anchors: it opens a setting round in which addAnchor reuses the
 * old ones in order, and endSetting drops the leftovers, so it has to run before groups are read
 * or placed. A placement that moved nothing is remembered by version and skipped while
 * placementHolds confirms it.
 */
#include "ui/uianchorlayout.h"

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "ui/uiwidget.h"


namespace {

// ---- CSS rules for widgets built from pages ----

bool isInline(const UIWidget& w)
{
    return w.getDisplay() == DisplayType::Inline || w.getDisplay() == DisplayType::InlineBlock;
}
bool floats(const UIWidget& w) { return w.getCssFloat() != 0; }
// Sides count clockwise: 0 top, 1 right, 2 bottom, 3 left. Unit 0 marks an inset that was not set.
bool insetSet(const UIWidget& w, int side) { return w.getInset(side).unit != 0; }
// The inset of a side in pixels: a percent inset is that share of the containing
// parent's width (left, right) or height (top, bottom), rounded half away from zero.
int insetValue(const UIWidget& w, int side)
{
    const CssLength& inset = w.getInset(side);
    // Unit 4 is the percent one; a value in another unit is taken as it stands.
    if (inset.unit != 4)
        return inset.value;
    const UIWidgetPtr containing = w.getContainingParent();
    if (!containing)
        return 0;
    const int base = std::max(0, side == 1 || side == 3 ? containing->getWidth() : containing->getHeight());
    // A value of 25 on the left side in a parent 310 wide gives 77.5, so 78; -25 gives -78.
    const double pixels = std::round(static_cast<double>(inset.value) * 0.01 * base);
    // Converting a double that does not fit an int is undefined, so a result of a thousand million
    // or more counts as 0.
    return std::abs(pixels) < 1e9 ? static_cast<int>(pixels) : 0;
}
int lineHeightOf(const UIWidget& w) { return std::max(0, w.getLineHeight().computed); }
bool positioned(const UIWidget& w)
{
    return w.getPositionType() == PositionType::Absolute || w.getPositionType() == PositionType::Relative;
}
// Bottom less top, which leaves out one row of the box. It serves for differences between two
// spans, where that row cancels out.
int span(const UIWidget& w) { return w.getRect().bottom() - w.getRect().top(); }
// Adjacent vertical margins: the larger when both are positive, else their sum.
int collapse(int a, int b) { return a > 0 && b > 0 ? std::max(a, b) : a + b; }

// The block an absolutely positioned widget's insets refer to: the nearest
// positioned ancestor, else the topmost one (as the size pass measures against).
UIWidgetPtr containingParent(const UIWidgetPtr& widget)
{
    const UIWidgetPtr containing = widget->getContainingParent();
    return containing ? containing : widget->getParent();
}

} // namespace

// What an inline widget of a page takes from the boxes that follow it on its line. It stays all
// zero for other widgets, so updateWidget can add it without asking.
struct UIAnchorLayout::HtmlLine
{
    // For the widget that starts a line, the largest top margin among the inline blocks found on
    // it; otherwise 0.
    int topMargin = 0;
    // Half the paddings of the first box of a centred line plus the widths of the boxes after it.
    // Half of this sum shifts that box left of the centre.
    int centring = 0;
    // How far the widget moves down to make room for taller boxes centred on it.
    int extra = 0;
};

// Looks ahead along the siblings twice: first over the inline boxes that fit the line, for the
// margin and the centring, then over the boxes chained to the widget's vertical centre. It reads
// the siblings' present rectangles, which is why updateWidget does not remember the placement of
// an inline box.
UIAnchorLayout::HtmlLine UIAnchorLayout::htmlLine(const UIWidgetPtr& widget, const UIWidgetPtr& parent,
                                                  const Group& group) const
{
    HtmlLine line;
    if (!isInline(*widget))
        return line;
    const UIWidgetPtr prev = widget->getPrevWidget();
    const bool lineStart = !prev || prev->getDisplay() == DisplayType::Block;
    if (lineStart && widget->getDisplay() == DisplayType::InlineBlock)
        line.topMargin = widget->getMarginTop();
    const bool centred = (parent->getTextAlign() == Fw::AlignCenter || parent->getJustifyItems() == 1) &&
                         (!prev || !isInline(*prev));
    // With paddings 4 and 6 this starts at 5. A following box with a share of 40 adds 41, and
    // updateWidget shifts by half of the 46, which is 23 to the left.
    if (centred)
        line.centring = (widget->getPaddingLeft() + widget->getPaddingRight()) / 2;
    if (lineStart || centred) {
        const Rect& p = parent->getRect();
        // Both edges belong to the box, hence the + 1. When the paddings leave no room the result
        // is 0, which switches off the wrap test below, so the line then runs until the inline
        // siblings end.
        const int available =
            std::max(0, p.right() - parent->getPaddingRight() - p.left() - parent->getPaddingLeft() + 1);
        int used = widget->getWidth() + widget->getMarginLeft() + widget->getMarginRight();
        for (UIWidgetPtr s = widget->getNextWidget();
             s && s->isInHtmlFlow() && s->getPositionType() != PositionType::Absolute && isInline(*s);
             s = s->getNextWidget()) {
            const int share =
                s->getPaddingLeft() + s->getPaddingRight() + s->getMarginLeft() + (s->getRect().right() - s->getRect().left());
            // The first box that does not fit begins the next line. With 200 available and 150
            // used, a share of 49 still fits (150 + 49 + 1 = 200) and one of 50 does not.
            if (available > 0 && used + share + 1 > available)
                break;
            used += share + 1;
            if (centred)
                line.centring += share + 1;
            if (lineStart && s->getDisplay() == DisplayType::InlineBlock)
                line.topMargin = std::max(line.topMargin, s->getMarginTop());
        }
    }
    // A widget hung by its own vertical centre gets its height from its target, so only the head
    // of a chain is pushed down.
    const bool centresItself = std::any_of(group.anchors.begin(), group.anchors.end(), [](const UIAnchor& a) {
        return a.anchoredEdge == Fw::AnchorVerticalCenter;
    });
    if (!centresItself) {
        int tallest = span(*widget);
        // The id the next box must be centred on to join: the widget's own at first, then that of
        // the last box that joined. A box in the line centred on some other id ends the chain.
        const std::string* chain = &widget->getId();
        for (UIWidgetPtr s = widget->getNextWidget(); s; s = s->getNextWidget()) {
            const Group* next = findGroup(s.get());
            const bool joins = next &&
                               std::any_of(next->anchors.begin(), next->anchors.end(), [&](const UIAnchor& a) {
                                   return a.anchoredEdge == Fw::AnchorVerticalCenter &&
                                          a.hookedEdge == Fw::AnchorVerticalCenter && a.hookedWidgetId == *chain;
                               });
            if (joins) {
                tallest = std::max(tallest, span(*s));
                chain = &s->getId();
                continue;
            }
            // Absolute, floating and hidden boxes take no room in the line, so they are stepped
            // over without ending the chain.
            if (s->getPositionType() == PositionType::Absolute || floats(*s) || s->hasState(Fw::HiddenState))
                continue;
            break;
        }
        // A widget of span 10 with a box of span 30 centred on it moves down by 10: the centre is
        // then 15 below the line's top, and the taller box starts exactly at that top.
        line.extra = std::max(0, (tallest - span(*widget)) / 2);
    }
    return line;
}

// Finds the widget an anchor hangs on, or null when there is none, in which case the callers skip
// the anchor. A hook of the anchor's own answers before the id is looked at. The words parent,
// next and prev are reserved; other text is the id of a child.
UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parent) const
{
    if (hook)
        return hook->getHookedWidget(widget, parent);
    if (!parent)
        return nullptr;
    // The id is sorted into its kind once and again when the text differs. Clearing resolvedParent
    // makes the kept lookup of the old id useless.
    if (resolvedId.empty() || resolvedId != hookedWidgetId) {
        resolvedId = hookedWidgetId;
        resolvedKind = hookedWidgetId == "parent" ? HookKind::Parent
                       : hookedWidgetId == "next" ? HookKind::Next
                       : hookedWidgetId == "prev" ? HookKind::Prev
                                                  : HookKind::Id;
        resolvedParent = nullptr;
    }
    switch (resolvedKind) {
        case HookKind::Parent: return parent;
        case HookKind::Next: return parent->getChildAfter(widget);
        case HookKind::Prev: return parent->getChildBefore(widget);
        case HookKind::Id: break;
    }
    // The parent's children by id answer as they did while no child list and no id
    // changed: the widget found then (held by them) or none. One that is no longer
    // the parent's child (the parent is another one at the same address) is looked
    // up again.
    const uint64_t version = UIWidget::siblingShapeVersion();
    if (resolvedParent == parent.get() && resolvedVersion == version) {
        // An empty weak pointer also stands for a lookup that found nothing, so a missing id is
        // not searched again while the version holds.
        UIWidgetPtr kept = resolved.lock();
        if (!kept || parent->getChildIndex(kept) > 0)
            return kept;
    }
    UIWidgetPtr found = parent->getChildById(hookedWidgetId);
    resolved = found;
    resolvedParent = parent.get();
    resolvedVersion = version;
    return found;
}

// The coordinate of the hooked edge. The parent offers the box inside its paddings, moved by its
// scroll offset; another widget offers its plain rectangle. Without a hook of the anchor's own,
// hookedWidget must not be null.
int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parent) const
{
    if (hook)
        return hook->getHookedPoint(hookedWidget, parent);
    const bool isParent = hookedWidget == parent;
    Rect rect = hookedWidget->getRect();
    if (isParent) {
        rect.setCoords(rect.left() + parent->getPaddingLeft(), rect.top() + parent->getPaddingTop(),
                       rect.right() - parent->getPaddingRight(), rect.bottom() - parent->getPaddingBottom());
    }
    int point = 0;
    switch (hookedEdge) {
        case Fw::AnchorTop: point = rect.top(); break;
        case Fw::AnchorBottom: point = rect.bottom(); break;
        case Fw::AnchorLeft: point = rect.left(); break;
        case Fw::AnchorRight: point = rect.right(); break;
        case Fw::AnchorVerticalCenter: point = rect.top() + (rect.bottom() - rect.top()) / 2; break;
        case Fw::AnchorHorizontalCenter: point = rect.left() + (rect.right() - rect.left()) / 2; break;
        default: return 0;
    }
    // A parent with left 100, left padding 8 and a horizontal offset of 20 gives 88 for its left
    // edge. Siblings placed from such a point carry the offset in their rectangles already, so it
    // must not be taken off them again.
    if (isParent) {
        const bool vertical = hookedEdge == Fw::AnchorTop || hookedEdge == Fw::AnchorBottom ||
                              hookedEdge == Fw::AnchorVerticalCenter;
        point -= vertical ? parent->getVirtualOffset().y : parent->getVirtualOffset().x;
    }
    return point;
}

// Counts up from 1 without repeating a number, so a slot tagged by one layout cannot be mistaken
// for that of a later layout at the same address.
uint64_t UIAnchorLayout::nextSerial()
{
    // Layouts are made on the logic thread only.
    static uint64_t last = 0;
    return ++last;
}

// The widget's slot answers while it bears this layout's serial, and a null group in it means "no
// anchors here". Otherwise the map is asked and the slot filled. Code that adds or erases a group
// must therefore update the slot as well, and the map's elements must stay at their addresses
// while others are added.
UIAnchorLayout::Group* UIAnchorLayout::findGroup(const UIWidget* anchoredWidget) const
{
    UIWidget::AnchorGroupSlot& slot = anchoredWidget->anchorGroupSlot();
    if (slot.layout == m_serial)
        return slot.group;
    const auto it = m_anchorsGroups.find(anchoredWidget);
    Group* group = it == m_anchorsGroups.end() ? nullptr : const_cast<Group*>(&it->second);
    slot = {m_serial, group};
    return group;
}

// Finds the widget's group or makes it. The last answer is kept, so a run of addAnchor calls for
// one widget skips the lookup; removeAnchors has to drop it, or the pointer would outlive its
// group.
UIAnchorLayout::Group& UIAnchorLayout::groupOf(const UIWidget* anchoredWidget)
{
    if (anchoredWidget != m_lastWidget || !m_lastGroup) {
        m_lastGroup = findGroup(anchoredWidget);
        if (!m_lastGroup) {
            m_lastGroup = &m_anchorsGroups[anchoredWidget];
            // findGroup has just stored "no group" in the slot and would go on answering null
            // without this.
            anchoredWidget->anchorGroupSlot() = {m_serial, m_lastGroup};
        }
        m_lastWidget = anchoredWidget;
    }
    return *m_lastGroup;
}

// Ends the setting round, if one is open. The anchors past the count set are from before the clear
// and were not set again: with five cleared and three set, the last two go. The group then differs
// from the cleared one, and its remembered placement is void.
void UIAnchorLayout::endSetting() const
{
    if (!m_setting)
        return;
    Group& group = *m_setting;
    m_setting = nullptr;
    group.setting = false;
    if (group.anchors.size() != group.set) {
        group.anchors.erase(group.anchors.begin() + group.set, group.anchors.end());
        group.sameAsCleared = false;
        group.placedVersion = 0;
    }
}

// Keeps one anchor for an edge. An edge already set in this round is changed in place, and an
// exact repeat returns without asking for a layout. Otherwise the anchor takes the place of a
// leftover from before the clear, or is appended.
void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    Group& group = groupOf(anchoredWidget.get());
    // Only one group can be in its setting round, as m_setting holds a single pointer.
    if (m_setting && m_setting != &group)
        endSetting();
    auto& anchors = group.anchors;
    // During a setting round the first group.set anchors are the present ones; those after them
    // are leftovers that must not be found here.
    const auto current = anchors.begin() + (group.setting ? group.set : anchors.size());
    const auto it = std::find_if(anchors.begin(), current, [&](const UIAnchor& a) { return a.anchoredEdge == anchoredEdge; });
    if (it != current) {
        if (it->hookedWidgetId != hookedWidgetId || it->hookedEdge != hookedEdge) {
            it->hookedWidgetId = hookedWidgetId;
            it->hookedEdge = hookedEdge;
            it->forgetHooked();
            group.sameAsCleared = false;
            group.placedVersion = 0;
            anchorsChanged();
        }
        return;
    }
    // Nothing is recorded for this edge. In a setting round a leftover anchor on it is then
    // overwritten by a later one or dropped by endSetting.
    if (hookedWidgetId == "none")
        return;
    // The order counts: with left and top cleared, setting left then top keeps both anchors, while
    // top then left rewrites both and the group no longer counts as the same.
    if (group.setting && group.set < anchors.size()) {
        // The earlier anchor in this place, set again as it was, stays as it is
        // (with what it resolved); the layout hears of it as of any anchor added.
        UIAnchor& earlier = anchors[group.set++];
        if (earlier.anchoredEdge == anchoredEdge && earlier.hookedEdge == hookedEdge && !earlier.hook &&
            earlier.hookedWidgetId == hookedWidgetId) {
            anchorsChanged();
            return;
        }
        earlier.anchoredEdge = anchoredEdge;
        earlier.hookedWidgetId = hookedWidgetId;
        earlier.hookedEdge = hookedEdge;
        // A hook left here would go on answering in place of the new id.
        earlier.hook = nullptr;
        earlier.forgetHooked();
    } else {
        UIAnchor& added = anchors.emplace_back();
        added.anchoredEdge = anchoredEdge;
        added.hookedWidgetId = hookedWidgetId;
        added.hookedEdge = hookedEdge;
        // The count must take in the appended anchor, or endSetting would erase it as a leftover.
        if (group.setting)
            ++group.set;
    }
    group.sameAsCleared = false;
    group.placedVersion = 0;
    anchorsChanged();
}

// Takes a ready anchor, which may bring a hook of its own, and replaces the one on the same edge.
// Unlike addAnchor it does not compare, so a repeat also asks for a layout.
void UIAnchorLayout::setAnchor(const UIWidgetPtr& anchoredWidget, UIAnchor anchor)
{
    if (!anchoredWidget)
        return;
    // Drops the leftovers of a clear first, so that the search below cannot match one of them.
    endSetting();
    Group& group = groupOf(anchoredWidget.get());
    auto& anchors = group.anchors;
    const auto it = std::find_if(anchors.begin(), anchors.end(),
                                 [&](const UIAnchor& a) { return a.anchoredEdge == anchor.anchoredEdge; });
    if (it != anchors.end())
        *it = std::move(anchor);
    else
        anchors.push_back(std::move(anchor));
    group.sameAsCleared = false;
    group.placedVersion = 0;
    anchorsChanged();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    // Must come before the erase: m_setting may point to the very group that goes away.
    endSetting();
    if (anchoredWidget.get() == m_lastWidget) {
        m_lastWidget = nullptr;
        m_lastGroup = nullptr;
    }
    if (!anchoredWidget)
        return;
    // Stores "no group" in place of a pointer that the erase would leave dangling.
    anchoredWidget->anchorGroupSlot() = {m_serial, nullptr};
    if (m_anchorsGroups.erase(anchoredWidget.get()) > 0)
        anchorsChanged();
}

// Opens a setting round on an existing group; its anchors stay in place to be matched by
// addAnchor. With keepingLast the remembered placement stays valid as long as the same anchors
// come back in the same order; without it the next pass works the placement out. A widget without
// a group needs no round, and no layout is asked for here.
void UIAnchorLayout::startSetting(const UIWidget* anchoredWidget, bool keepingLast)
{
    endSetting();
    if (Group* found = findGroup(anchoredWidget)) {
        Group& group = *found;
        group.setting = true;
        group.set = 0;
        group.sameAsCleared = keepingLast;
        if (!keepingLast)
            group.placedVersion = 0;
        m_setting = &group;
        forgetLoops();
    }
}

void UIAnchorLayout::clearAnchors(const UIWidgetPtr& anchoredWidget) { startSetting(anchoredWidget.get(), false); }

void UIAnchorLayout::clearAnchorsKeepingLast(const UIWidgetPtr& anchoredWidget)
{
    startSetting(anchoredWidget.get(), true);
}

// Closing the round comes first, as an anchor that was not set again turns the answer to false
// there. A widget without a group counts as unchanged.
bool UIAnchorLayout::anchorsSameAsCleared(const UIWidget* anchoredWidget)
{
    endSetting();
    const Group* group = findGroup(anchoredWidget);
    return !group || group->sameAsCleared;
}

// The loop marks were found with the old anchors, so they go before the layout is asked for;
// otherwise a repaired widget would stay where it is.
void UIAnchorLayout::anchorsChanged()
{
    forgetLoops();
    update();
}

void UIAnchorLayout::forgetLoops()
{
    // Walked only when a loop was found: a page sets many anchors on many children.
    if (!m_anyLooped)
        return;
    for (auto& [widget, group] : m_anchorsGroups)
        group.looped = false;
    m_anyLooped = false;
}

// The reference is good until the widget's anchors next change. A widget without a group gets one
// shared empty list, so callers need no null check.
const std::vector<UIAnchor>& UIAnchorLayout::getAnchors(const UIWidget* anchoredWidget) const
{
    static const std::vector<UIAnchor> none;
    endSetting();
    const Group* group = findGroup(anchoredWidget);
    return group ? group->anchors : none;
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

// Two anchors on an axis: in updateWidget the first moves the rectangle and the second stretches
// it, so the widget takes the target's size less its own margins.
void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

bool UIAnchorLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    endSetting();
    // Every group counts as not placed in the new pass.
    ++m_pass;
    bool changed = false;
    // The children in their order: groups of widgets that left are never visited.
    for (const UIWidgetPtr& child : parent->getChildren()) {
        Group* group = findGroup(child.get());
        // A child may already have been placed in this pass, as the target of an earlier child's
        // anchor.
        if (group && !isPlaced(*group) && updateWidget(child, *group, parent))
            changed = true;
    }
    return changed;
}

// Places one widget outside a full pass and tells whether it, or a target placed on the way,
// moved. The pass number stays as it is, so targets already placed in the current pass are left
// alone.
bool UIAnchorLayout::placeWidget(const UIWidgetPtr& widget)
{
    endSetting();
    Group* group = findGroup(widget.get());
    if (!group)
        return false;
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;
    // Makes the widget count as not placed, even when the current pass has been over it.
    group->placedPass = 0;
    m_placedMoved = false;
    updateWidget(widget, *group, parent);
    return m_placedMoved;
}

// Works on a copy of the rectangle and hands it to setRect once, after the last anchor. The first
// anchor on an axis moves the copy and keeps its size; an edge anchor after it on the same axis
// stretches it.
bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, Group& group, const UIWidgetPtr& parent)
{
    // A widget reached again while its own placement is under way closes a loop
    // (also one that does not pass through the widget the chain started from).
    // A widget that closed a loop in an earlier pass stays where it is until the
    // anchors change: placing it again would move the loop on every pass, and each
    // move asks for the next pass, without end.
    if (group.looped) {
        group.placedPass = m_pass;
        return false;
    }
    // With A hung on B and B on A, placing A places B, which comes back to A here. B then goes by
    // the rectangle A has at that moment, and A by B's new one.
    if (group.placing) {
        group.looped = true;
        m_anyLooped = true;
        g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this",
                       widget->getId(), parent->getId());
        return false;
    }
    group.placing = true;
    // Version 0 means no placement is remembered. The check runs with placing set because it can
    // itself recurse into the targets and meet a loop.
    if (group.placedVersion != 0 && placementHolds(widget, group, parent)) {
        group.placedPass = m_pass;
        group.placing = false;
        return false;
    }
    // Both numbers are taken before anything is read, so a change made while the widget is being
    // placed counts as newer and voids the memory.
    const uint64_t seen = UIWidget::layoutVersionNow();
    const uint64_t shape = UIWidget::siblingShapeVersion();

    Rect rect = widget->getRect();
    bool verticalSet = false;
    bool horizontalSet = false;
    const bool html = widget->isOnHtml();
    const HtmlLine line = html ? htmlLine(widget, parent, group) : HtmlLine{};
    const bool absolute = widget->getPositionType() == PositionType::Absolute;
    const UIWidgetPtr containing = absolute ? containingParent(widget) : nullptr;
    const bool autoLeft = widget->isMarginAuto(3);
    const bool autoRight = widget->isMarginAuto(1);
    bool autoCentre = false;
    // As in CSS, auto side margins share out free width for block-like boxes in the normal flow of
    // a block-like parent. Elsewhere the margins are used as numbers.
    if (html && (autoLeft || autoRight) && !absolute && !floats(*widget)) {
        const DisplayType d = widget->getDisplay();
        const DisplayType pd = parent->getDisplay();
        autoCentre = (d == DisplayType::Block || d == DisplayType::Flex || d == DisplayType::Grid ||
                      d == DisplayType::Table || d == DisplayType::ListItem) &&
                     (pd == DisplayType::Block || pd == DisplayType::InlineBlock || pd == DisplayType::TableCell ||
                      pd == DisplayType::ListItem);
    }

    UIWidgetPtr hookParent = parent;
    for (const UIAnchor& anchor : group.anchors) {
        if (anchor.hookedEdge == Fw::AnchorNone)
            continue;
        if (absolute) {
            const Fw::AnchorEdge e = anchor.anchoredEdge;
            const bool byInset = (e == Fw::AnchorTop && insetSet(*widget, 0)) ||
                                 (e == Fw::AnchorLeft && insetSet(*widget, 3)) ||
                                 (e == Fw::AnchorRight && insetSet(*widget, 1)) ||
                                 (e == Fw::AnchorBottom && insetSet(*widget, 2));
            // Chosen anew for each anchor: an edge with an inset hangs on the containing block,
            // while an edge without one stays with the parent.
            hookParent = byInset && containing ? containing : parent;
        }
        const UIWidgetPtr hooked = anchor.getHookedWidget(widget, hookParent);
        // A missing target leaves the rectangle as the other anchors make it.
        if (!hooked)
            continue;
        if (hooked != parent) {
            // The target must be in place before its edge is read, or this widget would follow the
            // spot of an earlier pass. The isPlaced test keeps two widgets hung on one sibling
            // from placing it twice.
            if (Group* hookedGroup = findGroup(hooked.get()); hookedGroup && !isPlaced(*hookedGroup))
                updateWidget(hooked, *hookedGroup, parent);
        }
        const int point = anchor.getHookedPoint(hooked, hookParent);
        const bool toParent = hooked == hookParent;
        const UIWidget& x = *hooked;
        const bool edgesDiffer = anchor.anchoredEdge != anchor.hookedEdge;

        if (autoCentre && toParent &&
            (anchor.anchoredEdge == Fw::AnchorLeft || anchor.anchoredEdge == Fw::AnchorRight ||
             anchor.anchoredEdge == Fw::AnchorHorizontalCenter)) {
            const int contentLeft = x.getRect().left() + x.getPaddingLeft();
            const int contentRight = x.getRect().right() - x.getPaddingRight();
            const int ml = autoLeft ? 0 : widget->getMarginLeft();
            const int mr = autoRight ? 0 : widget->getMarginRight();
            // Content from 0 to 399 and a widget from 0 to 99 leave 300 free. Two auto margins put
            // the left edge at 150, a lone auto left margin puts it at 300, and a lone auto right
            // margin leaves it at the content's left.
            const int free = std::max(0, (contentRight - contentLeft) - (rect.right() - rect.left()) - ml - mr);
            const int offset = autoLeft && autoRight ? free / 2 : autoLeft ? free : 0;
            int relative = 0;
            // The left inset wins over the right one, and a right inset pushes to the left, hence
            // the minus.
            if (widget->getPositionType() == PositionType::Relative)
                relative = insetSet(*widget, 3) ? insetValue(*widget, 3) : insetSet(*widget, 1) ? -insetValue(*widget, 1) : 0;
            const int left = contentLeft - x.getVirtualOffset().x + relative + offset + ml;
            // The widget is moved whole, so a second horizontal anchor of this kind finds the same
            // spot and stretches nothing.
            rect.translate(left - rect.left(), 0);
            horizontalSet = true;
            continue;
        }

        switch (anchor.anchoredEdge) {
            case Fw::AnchorTop: {
                int m = widget->getMarginTop();
                if (html) {
                    // Below a block the margins meet: 10 over a bottom margin of 15 gives 15, and
                    // -5 with 15 gives 10. A float takes the difference of the two top margins,
                    // because the target's rectangle already lies below its own.
                    if (!toParent) {
                        if (isInline(*widget))
                            m = line.topMargin;
                        else if (floats(*widget))
                            m = widget->getMarginTop() - x.getMarginTop();
                        else if (x.getDisplay() == DisplayType::Block)
                            m = collapse(widget->getMarginTop(), x.getMarginBottom());
                        // A relative target is drawn shifted, but what follows it stays where it
                        // would be without the shift, so its inset is taken off again.
                        if (x.getPositionType() == PositionType::Relative)
                            m -= insetValue(x, 0);
                    } else if (isInline(*widget)) {
                        m = line.topMargin;
                    }
                    // A line height of 20 after a target's 14 sets the widget 6 lower, besides the
                    // room for taller boxes centred on it.
                    if (isInline(*widget))
                        m += lineHeightOf(*widget) - lineHeightOf(x) + line.extra;
                    if (positioned(*widget)) {
                        // For an absolute widget the inset counts from the containing block's
                        // edge, outside the padding that getHookedPoint added. With top 100,
                        // padding 8 and inset 5 the point is 108, and 108 - 8 + 5 gives 105.
                        if (insetSet(*widget, 0))
                            m -= x.getPaddingTop();
                        m += insetValue(*widget, 0);
                    }
                    // A top hung on a bottom edge takes the next pixel: a target ending at 49 puts
                    // this widget's top at 50, without overlap.
                    if (edgesDiffer)
                        m += 1;
                }
                const int edge = point + m;
                // A rectangle from 10 to 29 with its top hung at 5 moves to 5 to 24; a bottom
                // anchor at 60 after that stretches it to 5 to 60.
                verticalSet ? rect.setTop(edge) : rect.moveTop(edge);
                verticalSet = true;
                break;
            }
            case Fw::AnchorBottom: {
                // The margin is subtracted from the point below, so the signs are the reverse of
                // the top case: a larger value moves the edge up.
                int m = widget->getMarginBottom();
                if (html) {
                    if (!toParent) {
                        if (floats(*widget))
                            m = widget->getMarginBottom() - x.getMarginBottom();
                        else if (widget->getDisplay() == DisplayType::Inline)
                            m = 0;
                        else if (x.getDisplay() == DisplayType::Block)
                            m = collapse(widget->getMarginBottom(), x.getMarginTop());
                        if (x.getPositionType() == PositionType::Relative)
                            m += insetValue(x, 2);
                    }
                    if (absolute && insetSet(*widget, 2))
                        m -= x.getPaddingBottom();
                    if (!insetSet(*widget, 0) && positioned(*widget))
                        m += insetValue(*widget, 2);
                }
                const int edge = point - m;
                verticalSet ? rect.setBottom(edge) : rect.moveBottom(edge);
                verticalSet = true;
                break;
            }
            case Fw::AnchorLeft: {
                int m = widget->getMarginLeft();
                if (html) {
                    // The target's rectangle ends before its right margin, so that margin is added
                    // here.
                    if (!toParent && isInline(x))
                        m += x.getMarginRight();
                    // A table cell past grid columns a rowspan from above covers.
                    if (widget->getDisplay() == DisplayType::TableCell && parent->getDisplay() == DisplayType::TableRow)
                        m += widget->getHtmlColumnSkip();
                    if (positioned(*widget)) {
                        if (insetSet(*widget, 3))
                            m -= x.getPaddingLeft();
                        m += insetValue(*widget, 3);
                    }
                    if (edgesDiffer)
                        m += 1;
                }
                const int edge = point + m;
                horizontalSet ? rect.setLeft(edge) : rect.moveLeft(edge);
                horizontalSet = true;
                break;
            }
            case Fw::AnchorRight: {
                int m = widget->getMarginRight();
                if (html) {
                    if (absolute && insetSet(*widget, 1))
                        m -= x.getPaddingRight();
                    if (!insetSet(*widget, 3) && positioned(*widget))
                        m += insetValue(*widget, 1);
                    // Hung on a left edge: the pixel before it, as a left edge
                    // hung on a right edge takes the pixel after it.
                    if (edgesDiffer)
                        m += 1;
                }
                const int edge = point - m;
                horizontalSet ? rect.setRight(edge) : rect.moveRight(edge);
                horizontalSet = true;
                break;
            }
            case Fw::AnchorVerticalCenter: {
                // Top and bottom are both set from the old extent, so the size stays. A point of
                // 100 and an extent of 21 give 90 to 111; margins of 6 above and 2 below move that
                // down by 4.
                const int h = rect.bottom() - rect.top();
                const int top = point - h / 2 + widget->getMarginTop() - widget->getMarginBottom();
                rect.setTop(top);
                rect.setBottom(top + h);
                verticalSet = true;
                break;
            }
            case Fw::AnchorHorizontalCenter: {
                int shift = widget->getMarginLeft() - widget->getMarginRight();
                // For the first box of a centred line the shift makes room for the boxes after it,
                // and takes the place of the side margins.
                if (html && line.centring > 0)
                    shift = -(line.centring / 2);
                const int w = rect.right() - rect.left();
                const int left = point + shift - w / 2;
                rect.setLeft(left);
                rect.setRight(left + w);
                horizontalSet = true;
                break;
            }
            default:
                break;
        }
    }
    // Set before setRect, which can run layouts that come back to this group: it must then count
    // as placed and not as part of a loop.
    group.placedPass = m_pass;
    group.placing = false;
    const bool moved = widget->setRect(rect);
    // Gathers the moves of the whole recursion for placeWidget, whose caller also needs to hear of
    // a moved target.
    m_placedMoved = m_placedMoved || moved;
    // A move runs layouts and may run scripts: the next placement is worked out.
    // So is that of a page's inline box (it reads the boxes of its line), of an
    // absolute one (its containing block), of a table cell (the columns it skips)
    // and of a widget with a hook of its own.
    const bool readsMore =
        (html && (isInline(*widget) || absolute || widget->getDisplay() == DisplayType::TableCell)) ||
        std::any_of(group.anchors.begin(), group.anchors.end(), [](const UIAnchor& a) { return a.hook != nullptr; });
    group.placedVersion = moved || readsMore ? 0 : seen;
    group.placedShape = shape;
    // The address is kept for comparing, not for reaching the parent through it.
    group.placedParent = parent.get();
    group.placedOffset = parent->getVirtualOffset();
    return moved;
}

// Tells whether what the remembered placement read is unchanged since then. It is no mere
// question: a target not yet placed in this pass is placed on the way.
bool UIAnchorLayout::placementHolds(const UIWidgetPtr& widget, const Group& group, const UIWidgetPtr& parent)
{
    const uint64_t seen = group.placedVersion;
    if (group.placedParent != parent.get() || group.placedShape != UIWidget::siblingShapeVersion() ||
        group.placedOffset != parent->getVirtualOffset() || widget->getOwnLayoutVersion() > seen ||
        parent->getOwnLayoutVersion() > seen)
        return false;
    // (What kind of box it is moves its own version: it was one placed by what
    // the checks here read, and its anchors have no hook of their own.)
    for (const UIAnchor& anchor : group.anchors) {
        if (anchor.hookedEdge == Fw::AnchorNone)
            continue;
        const UIWidgetPtr hooked = anchor.getHookedWidget(widget, parent);
        // A target missing now was missing then too, as the lookup depends on the sibling shape
        // compared above. The parent's version was compared there as well.
        if (!hooked || hooked == parent)
            continue;
        // The target is brought up to date first; its version then shows whether it changed after
        // the remembered placement.
        if (Group* hookedGroup = findGroup(hooked.get()); hookedGroup && !isPlaced(*hookedGroup))
            updateWidget(hooked, *hookedGroup, parent);
        if (hooked->getOwnLayoutVersion() > seen)
            return false;
    }
    return true;
}
