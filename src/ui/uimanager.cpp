/*
 * Routes window input to widgets and keeps track of which widget is hovered, pressed or dragged.
 * inputEvent picks the targets, starting from the current receivers, and calls the change
 * functions, which swap the stored widget and notify the old and new ones. Hover and text passes
 * can also be requested from elsewhere; they are merged through scheduled flags and run later by
 * the dispatcher. onWidgetDestroy takes a dying widget out of this shared state, and with module
 * auto reload on it also feeds a delayed check for references that were left behind.
 */
#include "ui/uimanager.h"

#include <utility>

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/scheduledevent.h"
#include "core/statsscope.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"

UIManager g_ui;

// Both receivers start at the root, which is what counts as not grabbed: isMouseGrabbed and
// isKeyboardGrabbed compare against it.
void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionType(PositionType::Relative);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

// The root is destroyed while the manager's references are still set; only then are they dropped,
// so that the manager keeps no widget alive.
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
    m_hoveredWidgets.clear();
    m_pressedWidgets.clear();
    m_styles.clear();
    m_variables.clear();
    m_destroyedWidgets.clear();
    m_checkEvent.reset();
    m_hoveredText.clear();
    // Left set, these flags would make later deferred requests return early as if a pass were
    // still pending.
    m_hoverUpdateScheduled = false;
    m_hoveredTextUpdateScheduled = false;
}

// For mouse events the candidate widgets are gathered into a list and asked in order until one
// handler returns true. Keyboard events go to the keyboard receiver alone.
void UIManager::inputEvent(const InputEvent& event)
{
    UIWidgetList widgets;
    switch (event.type) {
        case Fw::KeyTextInputEvent:
            if (m_keyboardReceiver)
                m_keyboardReceiver->deliverKeyText(event.keyText);
            break;
        case Fw::KeyDownInputEvent:
            if (m_keyboardReceiver)
                m_keyboardReceiver->deliverKeyDown(event.keyCode, static_cast<int>(event.keyboardModifiers));
            break;
        case Fw::KeyPressInputEvent:
            if (m_keyboardReceiver)
                m_keyboardReceiver->deliverKeyPress(event.keyCode, static_cast<int>(event.keyboardModifiers),
                                                    event.autoRepeatTicks);
            break;
        case Fw::KeyUpInputEvent:
            if (m_keyboardReceiver)
                m_keyboardReceiver->deliverKeyUp(event.keyCode, static_cast<int>(event.keyboardModifiers));
            break;
        case Fw::MousePressInputEvent: {
            if (!m_mouseReceiver)
                break;
            m_mouseReceiver->collectMouseTargets(event.mousePos, widgets, false);
            // The pressed state changes before any press handler runs. Only the left button takes
            // part in it.
            if (event.mouseButton == Fw::MouseLeftButton && !m_mouseReceiver->hasState(Fw::HiddenState)) {
                UIWidgetPtr pressed = m_mouseReceiver->recursiveGetChildByPos(event.mousePos, false);
                // Read before a disabled widget is dropped, so that a press on a disabled markup
                // widget still goes through the chain version, with an empty list.
                const bool onHtml = pressed && pressed->isOnHtml();
                if (pressed && pressed->hasState(Fw::DisabledState))
                    pressed = nullptr;
                if (onHtml)
                    changePressedWidgets(pressed ? widgets : UIWidgetList(), event.mousePos, true);
                else
                    changePressedWidget(pressed, event.mousePos, true);
            }
            for (const UIWidgetPtr& widget : widgets) {
                // Focus moves before the widget's handler runs, so even a widget that declines the
                // press has been asked to take focus.
                widget->focusWithParents();
                if (widget->onMousePress(event.mousePos, event.mouseButton))
                    break;
            }
            break;
        }
        case Fw::MouseReleaseInputEvent: {
            bool accepted = false;
            // An accepted drop uses up the release: no release handler is called below, and the
            // pressed widget gets no click.
            if (m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
                accepted = changeDraggingWidget(nullptr, event.mousePos);
            if (!accepted && m_mouseReceiver) {
                m_mouseReceiver->collectMouseTargets(event.mousePos, widgets, false);
                // The pressed widget hears the release first, and once.
                if (m_pressedWidget) {
                    // Erasing before the insert prevents a second call when the pointer is still
                    // over the pressed widget. It also hears the release when the pointer has left
                    // it.
                    std::erase(widgets, m_pressedWidget);
                    widgets.push_front(m_pressedWidget);
                }
                for (const UIWidgetPtr& widget : widgets) {
                    if (widget->onMouseRelease(event.mousePos, event.mouseButton))
                        break;
                }
            }
            // Tested again because the handlers above may have changed the pressed widget.
            if (m_pressedWidget && event.mouseButton == Fw::MouseLeftButton) {
                if (m_pressedWidget->isOnHtml())
                    changePressedWidgets({}, event.mousePos, !accepted);
                else
                    changePressedWidget(nullptr, event.mousePos, !accepted);
            }
            break;
        }
        case Fw::MouseMoveInputEvent: {
            // A drag starts only after the pointer has moved at least 4 pixels from the press,
            // compared as squares: an offset of (3, 2) gives 13 and does not start one, (3, 3)
            // gives 18 and does.
            if (m_pressedWidget && m_pressedWidget->isDraggable() && m_draggingWidget != m_pressedWidget) {
                const Point delta = event.mousePos - m_pressedWidget->getLastClickPosition();
                const auto distance = static_cast<float>(delta.x * delta.x + delta.y * delta.y);
                if (distance >= 16.0f)
                    changeDraggingWidget(m_pressedWidget, event.mousePos - event.mouseMoved);
            }
            // Hover is brought up to date first, so that move handlers see the current hovered
            // widget and text.
            changeHoveredWidget();
            if (m_hoveredWidget)
                changeHoveredText();
            // The dragged widget has first claim on the movement, then the pressed one, then the
            // widgets found from the mouse receiver.
            if (m_draggingWidget && m_draggingWidget->onDragMove(event.mousePos, event.mouseMoved))
                break;
            if (m_pressedWidget && m_pressedWidget->onMouseMove(event.mousePos, event.mouseMoved))
                break;
            if (!m_mouseReceiver)
                break;
            m_mouseReceiver->collectMoveTargets(event.mousePos, event.mouseMoved, widgets);
            for (const UIWidgetPtr& widget : widgets) {
                if (widget->onMouseMove(event.mousePos, event.mouseMoved))
                    break;
            }
            break;
        }
        case Fw::MouseWheelInputEvent:
            // A grab does not capture the wheel: it starts from the root.
            if (!m_rootWidget)
                break;
            m_rootWidget->collectMouseTargets(event.mousePos, widgets, false);
            for (const UIWidgetPtr& widget : widgets) {
                if (widget->onMouseWheel(event.mousePos, event.wheelDirection))
                    break;
            }
            break;
        default:
            break;
    }
}

void UIManager::render(DrawPoolType type)
{
    const Size viewport = g_graphics.getViewportSize();
    // This local copy holds the root for the whole frame, and the callable below refers to it.
    const UIWidgetPtr root = m_rootWidget;
    // The frame's drawing runs inside preDraw: a callable holding only a reference
    // and the type fits std::function's own room and allocates nothing.
    g_drawPools.preDraw(
        type,
        [&root, type] {
            if (root)
                root->draw(root->getRect(), type);
        },
        {}, Rect(0, 0, viewport.width(), viewport.height()), Rect(0, 0, -1, -1), Color(0, 0, 0, 0));
}

void UIManager::changePressedWidget(const UIWidgetPtr& newWidget, const Point& clickPos, bool fireClicks)
{
    // The field is swapped before any call-out, so a click handler that asks for the pressed
    // widget already sees the new one. The local copy keeps the old widget alive.
    const UIWidgetPtr oldWidget = std::exchange(m_pressedWidget, newWidget);
    // A click needs the release inside the widget: pressing, sliding off and releasing elsewhere
    // gives none.
    if (fireClicks && oldWidget && !oldWidget->hasState(Fw::DisabledState) && oldWidget->getRect().contains(clickPos))
        oldWidget->onClick(clickPos);
    if (newWidget)
        newWidget->updateState(Fw::PressedState);
    if (oldWidget)
        oldWidget->updateState(Fw::PressedState);
}

// Works on a whole list of markup widgets; the front one also becomes the single pressed widget
// that the move and release code tests. Passing an empty list clears both.
void UIManager::changePressedWidgets(const UIWidgetList& newWidgets, const Point& clickPos, bool fireClicks)
{
    const UIWidgetList oldWidgets = std::exchange(m_pressedWidgets, newWidgets);
    m_pressedWidget = newWidgets.empty() ? nullptr : newWidgets.front();
    for (const UIWidgetPtr& widget : newWidgets) {
        // A disabled widget stays in the list but is not marked as pressed.
        if (!widget->hasState(Fw::DisabledState))
            widget->updateState(Fw::PressedState, true);
    }
    // The old list is walked from back to front, and each widget gets its click before its pressed
    // state is cleared.
    for (auto it = oldWidgets.rbegin(); it != oldWidgets.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        if (fireClicks && !widget->hasState(Fw::DisabledState) && widget->getRect().contains(clickPos))
            widget->onClick(clickPos);
        widget->updateState(Fw::PressedState, false);
    }
}

// Ends the current drag, if there is one, and then tries to start the new one. The result is the
// old widget's onDragLeave answer, or true once a new drag has started.
bool UIManager::changeDraggingWidget(const UIWidgetPtr& newWidget, const Point& clickPos)
{
    // Cleared first, so drop and leave handlers find no drag under way.
    const UIWidgetPtr oldWidget = std::exchange(m_draggingWidget, nullptr);
    bool accepted = false;
    if (oldWidget) {
        UIWidgetPtr droppedOn;
        // Position (0, 0) stands for no drop target; onWidgetDestroy relies on this to cancel a
        // drag without offering it to anyone.
        if (clickPos != Point(0, 0) && m_rootWidget) {
            for (const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickPos)) {
                if (widget->onDrop(oldWidget, clickPos)) {
                    droppedOn = widget;
                    break;
                }
            }
        }
        // droppedOn is empty when no widget took the drop, which lets the dragged widget tell the
        // two endings apart.
        accepted = oldWidget->onDragLeave(droppedOn, clickPos);
        oldWidget->updateState(Fw::DraggingState);
    }
    // The widget may refuse by returning false. The dragging widget then stays empty, so the next
    // move past the threshold asks again.
    if (newWidget && newWidget->onDragEnter(clickPos)) {
        m_draggingWidget = newWidget;
        newWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

Point UIManager::getMousePosition() const { return g_window.getMousePosition(); }

// Requests made before the pending pass runs collapse into that one pass.
void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        changeHoveredWidget();
        return;
    }
    if (m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    // Only requests made from inside a deferred pass count towards the chain. The 101st in a row
    // goes to the next dispatcher pass and starts the count again from zero.
    if (m_inDeferredHoverPass && ++m_chainedHoverPasses > MaxChainedHoverPasses) {
        // Each pass changed what is under the pointer again (a hover handler that
        // hides or moves its widget): the rest waits for the next dispatcher pass.
        m_chainedHoverPasses = 0;
        if (!m_hoverChainWarned) {
            m_hoverChainWarned = true;
            g_logger.warning("the hovered widget changed again after each of {} hover passes in a row; further "
                             "passes wait for the next dispatcher pass",
                             MaxChainedHoverPasses);
        }
        g_dispatcher.addEventEx("UIManager::updateHoveredWidget", [this] { changeHoveredWidget(); });
        return;
    }
    g_dispatcher.deferEventEx("UIManager::updateHoveredWidget", [this] {
        m_inDeferredHoverPass = true;
        changeHoveredWidget();
        m_inDeferredHoverPass = false;
        // No new request came from inside this pass, so the chain has ended and a later one starts
        // from zero.
        if (!m_hoverUpdateScheduled)
            m_chainedHoverPasses = 0;
    });
}

void UIManager::changeHoveredWidget()
{
    if (!m_rootWidget)
        return;
    // Cleared before the handlers run, so that a request made by one of them schedules a fresh
    // pass instead of being dropped.
    m_hoverUpdateScheduled = false;
    const Point mousePos = getMousePosition();
    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(mousePos, false);
    // Markup widgets are hovered as a list, and only the differences are reported: going from a, b
    // to b, c tells a that it was left and c that it was entered, while b hears nothing.
    if (candidate && candidate->isOnHtml() && m_mouseReceiver) {
        UIWidgetList widgets;
        m_mouseReceiver->collectMouseTargets(mousePos, widgets, false);
        const auto contains = [](const UIWidgetList& list, const UIWidgetPtr& w) {
            return std::find(list.begin(), list.end(), w) != list.end();
        };
        // A copy, because a handler that destroys a widget can make onWidgetDestroy erase from the
        // member list during the walk.
        const UIWidgetList oldWidgets = m_hoveredWidgets;
        for (auto it = oldWidgets.rbegin(); it != oldWidgets.rend(); ++it) {
            if (contains(widgets, *it))
                continue;
            (*it)->updateState(Fw::HoverState, false);
            (*it)->onHoverChange(false);
        }
        for (const UIWidgetPtr& widget : widgets) {
            if (widget->hasState(Fw::DisabledState) || contains(oldWidgets, widget))
                continue;
            widget->updateState(Fw::HoverState, true);
            widget->onHoverChange(true);
        }
        m_hoveredWidgets = std::move(widgets);
    }
    // A disabled widget under the pointer counts as no hovered widget; the search does not fall
    // back to what lies beneath it.
    if (candidate && candidate->hasState(Fw::DisabledState))
        candidate = nullptr;
    if (candidate == m_hoveredWidget)
        return;
    const UIWidgetPtr oldHovered = m_hoveredWidget;
    // Stored before the calls below, so that updateState and the handlers already see the new
    // hovered widget.
    m_hoveredWidget = candidate;
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState);
        oldHovered->onHoverChange(false);
        // The old widget's text is ended here, because the next text pass looks only at the new
        // widget's areas.
        if (oldHovered->hasEventListener(EventTextHover) && !m_hoveredText.empty()) {
            const std::string text = std::move(m_hoveredText);
            // A moved-from string has no guaranteed content, so it is emptied explicitly before
            // the handler runs.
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
    // Without a hovered widget there are no text areas to test, so nothing is queued.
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
    // The first area that contains the pointer wins; when none does, the text stays empty, which
    // means no text is hovered.
    for (const auto& area : m_hoveredWidget->getTextEventAreas()) {
        if (area.rect.contains(mousePos)) {
            text = area.text;
            break;
        }
    }
    if (text == m_hoveredText)
        return;
    // The new text is stored before the handlers run. Going from "a" to "b" reports the end of "a"
    // and then the start of "b"; an empty side is skipped.
    const std::string oldText = std::exchange(m_hoveredText, text);
    // Keeps both calls on the same living widget even if the first handler changes what is
    // hovered.
    const UIWidgetPtr widget = m_hoveredWidget;
    if (!oldText.empty())
        widget->onTextHoverChange(oldText, false);
    if (!m_hoveredText.empty())
        widget->onTextHoverChange(m_hoveredText, true);
}

void UIManager::refreshHoverFor(const UIWidgetPtr& widget)
{
    // The test uses the widget's current rectangle, so a change away from the pointer costs no
    // pass.
    if (!widget || !widget->getRect().contains(getMousePosition()))
        return;
    updateHoveredWidget(false);
    updateHoveredText(false);
}

// Grabs go back to the root first, so that the press and drag endings below run with a valid
// receiver.
void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (!widget)
        return;
    std::string detail = widget->getId();
    if (const UIWidgetPtr parent = widget->getParent())
        detail += " (" + parent->getId() + ")";
    StatsScope scope(1, "UIManager::onWidgetDestroy", detail);

    if (m_keyboardReceiver == widget)
        restoreKeyboardReceiver();
    if (m_mouseReceiver == widget)
        restoreMouseReceiver();
    // The next hover pass replaces it.
    if (m_hoveredWidget == widget) {
        updateHoveredWidget(false);
        updateHoveredText(false);
    }
    // As a release at the screen corner: a widget that covers (0, 0) hears a click
    // there. The argument keeps the widget alive through it.
    if (m_pressedWidget == widget)
        changePressedWidget(nullptr, Point(0, 0), true);
    // Leaves the drag without a drop target, so only the widget's own onDragLeave is told.
    if (m_draggingWidget == widget)
        changeDraggingWidget(nullptr, Point(0, 0));
    if (widget->isOnHtml()) {
        std::erase(m_pressedWidgets, widget);
        std::erase(m_hoveredWidgets, widget);
    }
    // The list holds the widget itself, to count its remaining references later. The root is left
    // out.
    if (g_modules.isAutoReloadEnabled() && m_rootWidget && widget != m_rootWidget) {
        m_destroyedWidgets.push_back(widget);
        scheduleLeakCheck();
    }
}

// The handle is kept after the event has run, so its presence alone does not mean that a check is
// pending.
bool UIManager::isLeakCheckScheduled() const { return m_checkEvent && !m_checkEvent->isExecuted(); }

// One check serves a whole batch: widgets destroyed while it is pending join the list it will
// examine.
void UIManager::scheduleLeakCheck()
{
    if (isLeakCheckScheduled())
        return;
    m_checkEvent = g_dispatcher.scheduleEvent(
        [this] {
            // Two full collections (collectFully runs both) in each stage: objects
            // that scripts dropped between the stages are gone before counting.
            g_lua.collectFully();
            // Moves the batch into storage that the second stage shares, so widgets destroyed from
            // now on start a new batch.
            auto widgets = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
            m_destroyedWidgets.clear();
            g_dispatcher.scheduleEvent(
                [widgets] {
                    g_lua.collectFully();
                    for (const UIWidgetPtr& widget : *widgets) {
                        // One reference belongs to the list itself: a use count of 3 is reported
                        // as 2 left, and a count of 1 passes silently.
                        const long others = widget.use_count() - 1;
                        if (others > 0)
                            g_logger.warning("Widget '{}' destroyed but still have {} reference(s) left",
                                             widget->getId(), others);
                    }
                },
                1);
        },
        1000);
}
