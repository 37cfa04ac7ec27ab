#include "ui/uimanager.h"

#include "core/scheduledevent.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionKind(UIWidget::PositionRelative);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

void UIManager::terminate()
{
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_variables.clear();
    m_destroyedWidgets.clear();
    m_checkEvent.reset();
}

// Widgets take key and mouse events once they have their event handlers; until
// then an event reaches no widget.
void UIManager::inputEvent(const InputEvent&) {}

// Widgets record themselves once they can draw; until then a frame holds nothing
// and the pool is left as it is.
void UIManager::render(DrawPoolType) {}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (m_keyboardReceiver == widget)
        m_keyboardReceiver = m_rootWidget;
    if (m_mouseReceiver == widget)
        m_mouseReceiver = m_rootWidget;
    // No hover pass exists yet to replace the hovered widget, so it is dropped here.
    if (m_hoveredWidget == widget)
        m_hoveredWidget.reset();
    if (m_pressedWidget == widget)
        m_pressedWidget.reset();
    if (m_draggingWidget == widget)
        m_draggingWidget.reset();
}
