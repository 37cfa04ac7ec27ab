#pragma once
// The default layout: each child hangs its edges on edges of its siblings or its
// parent by id ("parent", "prev", "next" or a sibling's id). A pass places every
// anchored child once, the widgets it hangs on first.
#include <string>
#include <vector>

#include <absl/container/node_hash_map.h>

#include "core/point.h"
#include "ui/uidefs.h"
#include "ui/uilayout.h"

// What an anchor hangs on when it is not an edge of a widget by id (a map position
// on the minimap): the hook names the widget to follow and answers the coordinate.
class UIAnchorHook
{
public:
    virtual ~UIAnchorHook() = default;
    virtual std::shared_ptr<UIWidget> getHookedWidget(const std::shared_ptr<UIWidget>& widget,
                                                      const std::shared_ptr<UIWidget>& parent) const = 0;
    virtual int getHookedPoint(const std::shared_ptr<UIWidget>& hookedWidget,
                               const std::shared_ptr<UIWidget>& parent) const = 0;
};

struct UIAnchor
{
    Fw::AnchorEdge anchoredEdge = Fw::AnchorNone;
    std::string hookedWidgetId;
    Fw::AnchorEdge hookedEdge = Fw::AnchorNone;
    // When set, it answers in place of the id and hooked edge.
    std::shared_ptr<const UIAnchorHook> hook;

    bool operator==(const UIAnchor& other) const
    {
        return anchoredEdge == other.anchoredEdge && hookedEdge == other.hookedEdge && hook == other.hook &&
               hookedWidgetId == other.hookedWidgetId;
    }

    // The widget the anchor names, seen from the widget inside the parent. A sibling
    // named by id is looked up once and kept (see below).
    std::shared_ptr<UIWidget> getHookedWidget(const std::shared_ptr<UIWidget>& widget,
                                              const std::shared_ptr<UIWidget>& parent) const;
    // Forgets what getHookedWidget kept (the fields above were changed).
    void forgetHooked() const { resolvedId.clear(); }

    // What getHookedWidget resolved, good while the id is resolvedId, the parent is
    // resolvedParent and no child list or id changed anywhere since (the count of
    // UIWidget::siblingShapeVersion); the widget must still be a child of that parent.
    enum class HookKind : uint8_t { Id, Parent, Next, Prev };
    mutable std::string resolvedId;
    mutable HookKind resolvedKind = HookKind::Id;
    mutable const UIWidget* resolvedParent = nullptr;
    mutable uint64_t resolvedVersion = 0;
    mutable std::weak_ptr<UIWidget> resolved;
    // The coordinate of the hooked edge (the parent's padding box for the parent).
    int getHookedPoint(const std::shared_ptr<UIWidget>& hookedWidget, const std::shared_ptr<UIWidget>& parent) const;
};

// The anchors of one widget in an anchor layout, with the marks of its placement.
struct UIAnchorGroup
{
    std::vector<UIAnchor> anchors;
    // Placed in the pass numbered m_pass (0: not placed).
    uint64_t placedPass = 0;
    bool placing = false;
    bool looped = false; // closed a loop; held until the anchors change
    // Set anew since clearAnchorsKeepingLast: the first `set` anchors are the
    // current ones, those after them the earlier ones not yet set again.
    bool setting = false;
    bool sameAsCleared = true;
    uint32_t set = 0;
    // What the last placement that moved nothing read, so that the same placement
    // is not worked out again: the layout version before it (0: place it again),
    // the count of sibling shapes, the parent and the parent's virtual offset.
    uint64_t placedVersion = 0;
    uint64_t placedShape = 0;
    const UIWidget* placedParent = nullptr;
    Point placedOffset;
};

class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;
    // The widgets' slots name a layout by its number: a copy would share it.
    UIAnchorLayout(const UIAnchorLayout&) = delete;
    UIAnchorLayout& operator=(const UIAnchorLayout&) = delete;

    // Adds the anchor of that edge, or retargets the one it has; the id "none" adds
    // nothing. Updates when anything changed.
    void addAnchor(const std::shared_ptr<UIWidget>& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                   const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // Forgets every anchor of the widget and its entry; updates when it had one.
    void removeAnchors(const std::shared_ptr<UIWidget>& anchoredWidget);
    // Empties the widget's anchors but keeps its entry; no update. (The anchors set
    // next are compared with the earlier ones as after clearAnchorsKeepingLast, only
    // to keep the storage of those set again as they were.)
    void clearAnchors(const std::shared_ptr<UIWidget>& anchoredWidget);
    // Empties the widget's anchors as clearAnchors does, keeping them in place so
    // that anchorsSameAsCleared can tell whether the anchors set since are the same
    // (the same anchors set again in their order keep their storage and what they
    // resolved; any read or other change ends the setting).
    void clearAnchorsKeepingLast(const std::shared_ptr<UIWidget>& anchoredWidget);
    bool anchorsSameAsCleared(const UIWidget* anchoredWidget);
    bool hasAnchors(const UIWidget* anchoredWidget) const { return findGroup(anchoredWidget) != nullptr; }
    // The widget's anchors in their order (empty when it has no entry).
    const std::vector<UIAnchor>& getAnchors(const UIWidget* anchoredWidget) const;
    void centerIn(const std::shared_ptr<UIWidget>& anchoredWidget, const std::string& hookedWidgetId);
    void fill(const std::shared_ptr<UIWidget>& anchoredWidget, const std::string& hookedWidgetId);

    void addWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    void removeWidget(const std::shared_ptr<UIWidget>& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() const override { return true; }

    // ---- anchors with a hook of their own ----
    // Replaces the widget's anchor of the same anchored edge in place, or appends
    // it; then updates.
    void setAnchor(const std::shared_ptr<UIWidget>& anchoredWidget, UIAnchor anchor);

    bool internalUpdate() override;

    // ---- placing one widget of a page ----
    // Places the widget by its anchors now, against the current rectangles of what
    // it hangs on (placing those first only when they were never placed); the rest
    // of the children wait for the next pass. False when nothing moved (neither the
    // widget nor what was placed before it).
    bool placeWidget(const std::shared_ptr<UIWidget>& widget);

private:
    using Group = UIAnchorGroup;
    void anchorsChanged();
    // Begins setting the widget's anchors anew (see clearAnchorsKeepingLast); with
    // keepingLast false they never count as the same as before.
    void startSetting(const UIWidget* anchoredWidget, bool keepingLast);
    // Ends the setting under way (the earlier anchors not set again go).
    void endSetting() const;
    Group& groupOf(const UIWidget* anchoredWidget);
    // The widget's group, null when it has none. The widget keeps where its group
    // is (nodes of the map stay put), so that most lookups hash nothing.
    Group* findGroup(const UIWidget* anchoredWidget) const;
    bool isPlaced(const Group& group) const { return group.placedPass == m_pass; }
    // The inline-flow values of a widget built from a page: the line's top margin,
    // the centring offset of a centred line and the extra of a line-height line.
    struct HtmlLine;
    HtmlLine htmlLine(const std::shared_ptr<UIWidget>& widget, const std::shared_ptr<UIWidget>& parent,
                      const Group& group) const;
    // Places one widget by its anchors after the widgets it hangs on; parent is the
    // layout's parent widget (alive).
    bool updateWidget(const std::shared_ptr<UIWidget>& widget, Group& group, const std::shared_ptr<UIWidget>& parent);
    // Whether the widget's last placement still holds: nothing it read has changed
    // since (the widgets it hangs on are placed first, as a placement would).
    bool placementHolds(const std::shared_ptr<UIWidget>& widget, const Group& group,
                        const std::shared_ptr<UIWidget>& parent);

    // Keyed by the widget (nodes stay put while a pass holds them); the parent's children list gives the widgets themselves.
    absl::node_hash_map<const UIWidget*, Group> m_anchorsGroups;
    // This layout's number in the widgets' slots: never given to another layout.
    const uint64_t m_serial = nextSerial();
    static uint64_t nextSerial();
    // The group last asked for by addAnchor, and the one whose anchors are being set
    // anew (both null once their entry goes).
    const UIWidget* m_lastWidget = nullptr;
    Group* m_lastGroup = nullptr;
    mutable Group* m_setting = nullptr;
    uint64_t m_pass = 1;

    // ---- loop marks ----
    // Clears the loop marks (when any group has one).
    void forgetLoops();
    bool m_anyLooped = false;
    // Set by every placement that moved a widget (placeWidget reads it).
    bool m_placedMoved = false;
};

using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
