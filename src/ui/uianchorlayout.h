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

    // The widget the anchor names, seen from the widget inside the parent.
    std::shared_ptr<UIWidget> getHookedWidget(const std::shared_ptr<UIWidget>& widget,
                                              const std::shared_ptr<UIWidget>& parent) const;
    // The coordinate of the hooked edge (the parent's padding box for the parent).
    int getHookedPoint(const std::shared_ptr<UIWidget>& hookedWidget, const std::shared_ptr<UIWidget>& parent) const;
};

class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // Adds the anchor of that edge, or retargets the one it has; the id "none" adds
    // nothing. Updates when anything changed.
    void addAnchor(const std::shared_ptr<UIWidget>& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                   const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // Forgets every anchor of the widget and its entry; updates when it had one.
    void removeAnchors(const std::shared_ptr<UIWidget>& anchoredWidget);
    // Empties the widget's anchors but keeps its entry; no update.
    void clearAnchors(const std::shared_ptr<UIWidget>& anchoredWidget);
    // Empties the widget's anchors as clearAnchors does, keeping them aside so that
    // anchorsSameAsCleared can tell whether the anchors set since are the same.
    void clearAnchorsKeepingLast(const std::shared_ptr<UIWidget>& anchoredWidget);
    bool anchorsSameAsCleared(const UIWidget* anchoredWidget) const;
    bool hasAnchors(const UIWidget* anchoredWidget) const { return m_anchorsGroups.contains(anchoredWidget); }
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
    struct Group
    {
        std::vector<UIAnchor> anchors;
        std::vector<UIAnchor> cleared; // see clearAnchorsKeepingLast
        bool updated = false;
        bool placing = false;
        bool looped = false; // closed a loop; held until the anchors change
    };
    void anchorsChanged();
    // The inline-flow values of a widget built from a page: the line's top margin,
    // the centring offset of a centred line and the extra of a line-height line.
    struct HtmlLine;
    HtmlLine htmlLine(const std::shared_ptr<UIWidget>& widget, const std::shared_ptr<UIWidget>& parent,
                      const Group& group) const;
    // Places one widget by its anchors after the widgets it hangs on.
    bool updateWidget(const std::shared_ptr<UIWidget>& widget, Group& group);

    // Keyed by the widget (nodes stay put while a pass holds them); the parent's children list gives the widgets themselves.
    absl::node_hash_map<const UIWidget*, Group> m_anchorsGroups;

    // ---- loop marks ----
    // Clears the loop marks (when any group has one).
    void forgetLoops();
    bool m_anyLooped = false;
    // Set by every placement that moved a widget (placeWidget reads it).
    bool m_placedMoved = false;
};

using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
