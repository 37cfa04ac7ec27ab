#include "ui/uilayout.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
#include "ui/uiwidget.h"

UILayout::UILayout(const std::shared_ptr<UIWidget>& parentWidget) : m_parentWidget(parentWidget) {}

namespace {
// Sets a flag for the life of a scope: cleared again when a call-out throws.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};
} // namespace

void UILayout::update()
{
    const auto parent = getParentWidget();
    if (!parent || isUpdateDisabled())
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    // The flag stays set while the parent hears of the update, so an update asked
    // for from "onLayoutUpdate" is deferred like any other asked for during one.
    const FlagScope updating(m_updating);
    {
        const FlagScope placing(m_placing);
        internalUpdate();
    }
    ++m_updateCount;
    parent->onLayoutUpdate();
}

void UILayout::updateLater()
{
    if (isUpdateDisabled() || m_updateScheduled || !getParentWidget())
        return;
    m_updateScheduled = true;
    if (m_inDeferredUpdate && m_updating && ++m_chainedUpdates > MaxChainedUpdates) {
        // Asked for again from inside each of its own deferred updates, as many
        // times in one dispatcher pass: the rest waits for the next pass.
        m_chainedUpdates = 0;
        if (!m_chainWarned) {
            m_chainWarned = true;
            const auto parent = getParentWidget();
            g_logger.warning("layout of widget '{}' asked for another update from each of {} updates in a row; "
                             "further updates wait for the next pass",
                             parent ? parent->getId() : std::string(), MaxChainedUpdates);
        }
        const auto self = std::static_pointer_cast<UILayout>(shared_from_this());
        g_dispatcher.addEventEx("UILayout::updateLater", [self] {
            self->m_updateScheduled = false;
            self->update();
        });
        return;
    }
    g_dispatcher.deferObjectEvent(
        "UILayout::updateLater", [](LuaObject& object) { static_cast<UILayout&>(object).runDeferredUpdate(); },
        shared_from_this());
}

void UILayout::runDeferredUpdate()
{
    m_updateScheduled = false;
    {
        const FlagScope deferred(m_inDeferredUpdate);
        update();
    }
    if (!m_updateScheduled)
        m_chainedUpdates = 0;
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
