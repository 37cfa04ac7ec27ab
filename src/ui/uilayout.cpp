#include "ui/uilayout.h"

#include "core/eventdispatcher.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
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
    g_dispatcher.deferObjectEvent(
        "UILayout::updateLater",
        [](LuaObject& object) {
            auto& layout = static_cast<UILayout&>(object);
            layout.m_updateScheduled = false;
            layout.update();
        },
        shared_from_this());
}

void UILayout::deferParentRect(const std::shared_ptr<UIWidget>& parent, const Rect& rect)
{
    g_dispatcher.deferEventEx("DeferEvent", [parent, rect] { parent->setRect(rect); });
}

std::shared_ptr<UILayout> UILayout::createByType(const std::string& type, const std::shared_ptr<UIWidget>& parent)
{
    if (type == "anchor")
        return std::make_shared<UIAnchorLayout>(parent);
    if (type == "horizontalBox")
        return std::make_shared<UIHorizontalLayout>(parent);
    if (type == "verticalBox")
        return std::make_shared<UIVerticalLayout>(parent);
    if (type == "grid")
        return std::make_shared<UIGridLayout>(parent);
    return nullptr;
}
