#pragma once
// The owner of the interface tree (g_ui): the root widget and the widgets that
// receive the mouse and the keyboard, with the hovered, pressed and dragged
// widgets and the style registry. Logic thread, except render, which may run on
// the pool task the logic thread joins.
#include <deque>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "graphics/drawpooltype.h"
#include "platform/inputevent.h"
#include "ui/uiwidget.h"

class QXMLNode;
class ScheduledEvent;

class UIManager
{
public:
    // Creates the root widget "root", positioned relative, as both receivers.
    void init();
    // Destroys the root and empties every widget reference and the style tables.
    void terminate();

    // Routes one input event to the widgets.
    void inputEvent(const InputEvent& event);
    // Records the interface into a draw pool (the foreground pool).
    void render(DrawPoolType type);

    // Releases a destroyed widget from every reference the manager holds.
    void onWidgetDestroy(const UIWidgetPtr& widget);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    void setMouseReceiver(UIWidgetPtr widget) { m_mouseReceiver = std::move(widget); }
    void setKeyboardReceiver(UIWidgetPtr widget) { m_keyboardReceiver = std::move(widget); }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    absl::flat_hash_map<std::string, std::shared_ptr<QXMLNode>> m_styles;
    absl::flat_hash_map<std::string, std::string> m_variables;
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
};

extern UIManager g_ui;
