#pragma once
// The default layout: each child hangs its edges on edges of its siblings or its
// parent by id. This class keeps the anchors per widget; placing by them comes with
// the layout pass.
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ui/uidefs.h"
#include "ui/uilayout.h"

struct UIAnchor
{
    Fw::AnchorEdge anchoredEdge = Fw::AnchorNone;
    std::string hookedWidgetId;
    Fw::AnchorEdge hookedEdge = Fw::AnchorNone;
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
    bool hasAnchors(const UIWidget* anchoredWidget) const { return m_anchorsGroups.contains(anchoredWidget); }
    // The widget's anchors in their order (empty when it has no entry).
    const std::vector<UIAnchor>& getAnchors(const UIWidget* anchoredWidget) const;

    void addWidget(const std::shared_ptr<UIWidget>& widget) override { update(); }
    void removeWidget(const std::shared_ptr<UIWidget>& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() const override { return true; }

private:
    absl::flat_hash_map<const UIWidget*, std::vector<UIAnchor>> m_anchorsGroups;
};

using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
