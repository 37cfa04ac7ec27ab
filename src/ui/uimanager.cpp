#include "ui/uimanager.h"

#include <utility>

#include "core/eventdispatcher.h"
#include "core/scheduledevent.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "platform/platformwindow.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionType(PositionType::Relative);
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
    m_hoveredText.clear();
    m_hoverUpdateScheduled = false;
    m_hoveredTextUpdateScheduled = false;
}

// Widgets take key and mouse events once they have their event handlers; until
// then an event reaches no widget.
void UIManager::inputEvent(const InputEvent&) {}

void UIManager::render(DrawPoolType type)
{
    const Size viewport = g_graphics.getViewportSize();
    const UIWidgetPtr root = m_rootWidget;
    g_drawPools.preDraw(
        type,
        [root, type] {
            if (root)
                root->draw(root->getRect(), type);
        },
        {}, Rect(0, 0, viewport.width(), viewport.height()), Rect(0, 0, -1, -1), Color(0, 0, 0, 0));
}

Point UIManager::getMousePosition() const { return g_window.getMousePosition(); }

void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        changeHoveredWidget();
        return;
    }
    if (m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.deferEventEx("UIManager::updateHoveredWidget", [this] { changeHoveredWidget(); });
}

void UIManager::changeHoveredWidget()
{
    if (!m_rootWidget)
        return;
    m_hoverUpdateScheduled = false;
    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(getMousePosition(), false);
    if (candidate && candidate->hasState(Fw::DisabledState))
        candidate = nullptr;
    if (candidate == m_hoveredWidget)
        return;
    const UIWidgetPtr oldHovered = m_hoveredWidget;
    m_hoveredWidget = candidate;
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState);
        oldHovered->onHoverChange(false);
        if (oldHovered->hasEventListener(EventTextHover) && !m_hoveredText.empty()) {
            const std::string text = std::move(m_hoveredText);
            m_hoveredText.clear();
            oldHovered->onTextHoverChange(text, false);
        }
    }
    if (candidate) {
        candidate->updateState(Fw::HoverState);
        candidate->onHoverChange(true);
    }
}

void UIManager::updateHoveredText(bool now)
{
    if (now) {
        changeHoveredText();
        return;
    }
    if (m_hoveredTextUpdateScheduled || !m_hoveredWidget)
        return;
    m_hoveredTextUpdateScheduled = true;
    g_dispatcher.deferEventEx("UIManager::updateHoveredText", [this] { changeHoveredText(); });
}

void UIManager::changeHoveredText()
{
    if (!m_rootWidget || !m_hoveredWidget)
        return;
    m_hoveredTextUpdateScheduled = false;
    if (!m_hoveredWidget->hasEventListener(EventTextHover))
        return;
    std::string text;
    const Point mousePos = getMousePosition();
    for (const auto& area : m_hoveredWidget->getTextEventAreas()) {
        if (area.rect.contains(mousePos)) {
            text = area.text;
            break;
        }
    }
    if (text == m_hoveredText)
        return;
    const std::string oldText = std::exchange(m_hoveredText, text);
    const UIWidgetPtr widget = m_hoveredWidget;
    if (!oldText.empty())
        widget->onTextHoverChange(oldText, false);
    if (!m_hoveredText.empty())
        widget->onTextHoverChange(m_hoveredText, true);
}

void UIManager::refreshHoverFor(const UIWidgetPtr& widget)
{
    if (!widget || !widget->getRect().contains(getMousePosition()))
        return;
    updateHoveredWidget(false);
    updateHoveredText(false);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (m_keyboardReceiver == widget)
        restoreKeyboardReceiver();
    if (m_mouseReceiver == widget)
        restoreMouseReceiver();
    // The next hover pass replaces it.
    if (m_hoveredWidget == widget) {
        updateHoveredWidget(false);
        updateHoveredText(false);
    }
    // A destroyed pressed widget gets no click: nobody released a button on it.
    if (m_pressedWidget == widget) {
        m_pressedWidget.reset();
        widget->updateState(Fw::PressedState);
    }
    if (m_draggingWidget == widget) {
        m_draggingWidget.reset();
        widget->onDragLeave(nullptr, Point(0, 0));
        widget->updateState(Fw::DraggingState);
    }
}
