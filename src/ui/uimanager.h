#pragma once
// The owner of the interface tree (g_ui): the root widget and the widgets that
// receive the mouse and the keyboard, with the hovered, pressed and dragged
// widgets and the style registry. Logic thread, except render, which may run on
// the pool task the logic thread joins.
#include <deque>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/point.h"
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
    void restoreMouseReceiver() { m_mouseReceiver = m_rootWidget; }
    void restoreKeyboardReceiver() { m_keyboardReceiver = m_rootWidget; }

    // The pointer position the hover passes use (the window's).
    Point getMousePosition() const;

    // The hover pass: the deepest enabled, non-phantom widget under the pointer
    // becomes the hovered widget. Now, or once at the end of the dispatcher pass.
    void updateHoveredWidget(bool now = false);
    void changeHoveredWidget();
    bool isHoverUpdateScheduled() const { return m_hoverUpdateScheduled; }
    // The hovered-text pass over the hovered widget's text-event areas.
    void updateHoveredText(bool now = false);
    void changeHoveredText();
    const std::string& getHoveredText() const { return m_hoveredText; }
    // A widget that appeared, moved or vanished under the pointer asks for both passes.
    void refreshHoverFor(const UIWidgetPtr& widget);

    bool isDrawingDebugBoxes() const { return m_drawingDebugBoxes; }
    void setDebugBoxesDrawing(bool enabled) { m_drawingDebugBoxes = enabled; }

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    absl::flat_hash_map<std::string, std::shared_ptr<QXMLNode>> m_styles;
    absl::flat_hash_map<std::string, std::string> m_variables;
    bool m_hoverUpdateScheduled = false;
    bool m_drawingDebugBoxes = false;
    bool m_hoveredTextUpdateScheduled = false;
    std::string m_hoveredText;
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    std::shared_ptr<ScheduledEvent> m_checkEvent;
};

extern UIManager g_ui;
