#include "ui/uianchorlayout.h"

#include <algorithm>

#include "ui/uiwidget.h"

void UIAnchorLayout::addAnchor(const std::shared_ptr<UIWidget>& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    auto& anchors = m_anchorsGroups[anchoredWidget.get()];
    const auto it = std::find_if(anchors.begin(), anchors.end(),
                                 [&](const UIAnchor& a) { return a.anchoredEdge == anchoredEdge; });
    if (it != anchors.end()) {
        if (it->hookedWidgetId != hookedWidgetId || it->hookedEdge != hookedEdge) {
            it->hookedWidgetId = hookedWidgetId;
            it->hookedEdge = hookedEdge;
            update();
        }
        return;
    }
    if (hookedWidgetId == "none")
        return;
    anchors.push_back(UIAnchor{anchoredEdge, hookedWidgetId, hookedEdge});
    update();
}

void UIAnchorLayout::removeAnchors(const std::shared_ptr<UIWidget>& anchoredWidget)
{
    if (m_anchorsGroups.erase(anchoredWidget.get()) > 0)
        update();
}

void UIAnchorLayout::clearAnchors(const std::shared_ptr<UIWidget>& anchoredWidget)
{
    const auto it = m_anchorsGroups.find(anchoredWidget.get());
    if (it != m_anchorsGroups.end())
        it->second.clear();
}

const std::vector<UIAnchor>& UIAnchorLayout::getAnchors(const UIWidget* anchoredWidget) const
{
    static const std::vector<UIAnchor> none;
    const auto it = m_anchorsGroups.find(anchoredWidget);
    return it == m_anchorsGroups.end() ? none : it->second;
}
