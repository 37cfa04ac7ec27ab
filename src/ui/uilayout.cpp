#include "ui/uilayout.h"

#include "core/eventdispatcher.h"
#include "ui/uiwidget.h"

UILayout::UILayout(const std::shared_ptr<UIWidget>& parentWidget) : m_parentWidget(parentWidget) {}

void UILayout::update()
{
    const auto parent = getParentWidget();
    if (!parent || isUpdateDisabled())
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    m_updating = true;
    internalUpdate();
    ++m_updateCount;
    m_updating = false;
    parent->onLayoutUpdate();
}

void UILayout::updateLater()
{
    if (isUpdateDisabled() || m_updateScheduled || !getParentWidget())
        return;
    m_updateScheduled = true;
    const auto self = std::static_pointer_cast<UILayout>(shared_from_this());
    g_dispatcher.deferEventEx("UILayout::updateLater", [self] {
        self->m_updateScheduled = false;
        self->update();
    });
}
