// The virtual event operations with their script fields, key delivery down the
// focus chain, the widgets under the pointer, the coalesced move and the deferred
// shader. A boolean event answers the truth of the last value its field returned.
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/qxmlnode.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "script/luacallouts.h"
#include "ui/uibounds.h"
#include "ui/uichildrensnapshot.h"
#include "ui/uiwidget.h"

// ---- style, geometry and notifications ----

void UIWidget::onStyleApply(const std::string& styleName, const QXMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;
    if (const QXMLNodePtr idNode = styleNode->get("id"))
        setId(idNode->value());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // A pure move keeps the wrapped text. It is laid out again when the size changed, or when the
    // width it was last wrapped for is not the new one.
    if (isTextWrap() && (oldRect.width() != newRect.width() || oldRect.height() != newRect.height() ||
                         m_textWrapWidth != newRect.width()))
        updateText();
    const UIChildrenSnapshot children(m_children);
    // The items of a page's flex container are placed by its flex layout, which
    // may put them past its edges (an item wider than a centring container).
    const bool flexPlaced = m_htmlNode && (m_display == DisplayType::Flex || m_display == DisplayType::InlineFlex);
    for (const UIWidgetPtr& child : children) {
        if (flexPlaced && child->isOnHtml() && child->getPositionType() != PositionType::Absolute)
            continue;
        // Anchored children are left to the anchor layout. Hidden ones are skipped here and catch
        // up in onVisibilityChange, which binds an unanchored widget to its parent.
        if (!child->isAnchored() && !child->hasState(Fw::HiddenState))
            child->bindRectToParent();
    }
    // The script field takes the new rectangle first and the old one second, the reverse of this
    // method's parameters and of the onResize call in runGeometryEvent.
    callLuaField("onGeometryChange", newRect, oldRect);
    g_drawPools.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::onLayoutUpdate() { callLuaField("onLayoutUpdate"); }

bool UIWidget::listensToLayoutUpdates() const
{
    // Unknown until the first call: a field of the object's class counts too. Asked
    // for every child a page places: answered again while the marks stay unchanged.
    const uint64_t stamp = fieldPresence().stamp();
    if (stamp != m_layoutListenStamp) {
        const bool* present = fieldPresence().find("onLayoutUpdate");
        // No recorded answer counts as listening, so a field that has not been looked up yet is
        // not missed. The guess is kept only until the stamp changes.
        m_listensToLayoutUpdates = !present || *present;
        m_layoutListenStamp = stamp;
    }
    return m_listensToLayoutUpdates;
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason) { callLuaField("onFocusChange", focused, reason); }

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered) { callLuaField("onHoverChange", hovered); }

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored())
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

void UIWidget::onTextHoverChange(const std::string& text, bool hovered)
{
    callLuaField("onTextHoverChange", text, hovered);
}


// ---- queries answered by scripts ----

bool UIWidget::onDragEnter(const Point& mousePos) { return callLuaField<bool>("onDragEnter", mousePos); }

bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(const std::string& keyText) { return callLuaField<bool>("onKeyText", keyText); }

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

// A left press starts the timer, and the next one within DoubleClickInterval asks onDoubleClick
// first. If that answers true, onMousePress is not called and the timer keeps running, so a third
// press still inside the interval asks onDoubleClick again. If it answers false, the timer stops,
// the press goes on as an ordinary one, and the following press starts a new pair.
bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseLeftButton) {
        const int64_t now = g_clock.millis();
        // The comparison is strict: a second press exactly DoubleClickInterval milliseconds after
        // the first still counts as a double click.
        if (m_clickTimer.stopped || now - m_clickTimer.start > DoubleClickInterval) {
            m_clickTimer.start = now;
            m_clickTimer.stopped = false;
        } else {
            if (onDoubleClick(mousePos))
                return true;
            m_clickTimer.stopped = true;
        }
        m_lastClickPosition = mousePos;
    }
    return callLuaField<bool>("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, direction);
}

// The sound and the text area come before the click field, and neither affects the result: what
// onTextClick returns is dropped, and only the onClick field decides whether the click was
// handled.
bool UIWidget::onClick(const Point& mousePos)
{
    playSoundOf(ClickSound);
    if (hasEventListener(EventTextClick)) {
        for (const TextEventArea& area : m_textEventAreas) {
            if (!area.rect.contains(mousePos))
                continue;
            if (!area.text.empty())
                callLuaField("onTextClick", area.text, mousePos);
            // The first area containing the point ends the search even when its text is empty, so
            // an empty area hides a later one that overlaps it.
            break;
        }
    }
    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos) { return callLuaField<bool>("onDoubleClick", mousePos); }

// ---- delivery ----

namespace {
// The focused, explicitly enabled and visible children, in child order.
UIWidgetList focusedChildren(const UIWidgetList& children)
{
    // The result is a separate list of owning pointers. A key handler can therefore add, remove or
    // destroy children while a deliver method is still looping, without upsetting the loop or
    // freeing the child being called.
    UIWidgetList list;
    for (const UIWidgetPtr& child : children) {
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            list.push_back(child);
    }
    return list;
}
} // namespace

// Goes depth first: the focused children and their own focused descendants are asked before this
// widget, and the first true answer ends the delivery. The other three deliver methods take the
// same path.
bool UIWidget::deliverKeyText(const std::string& keyText)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children)) {
        if (child->deliverKeyText(keyText))
            return true;
    }
    return onKeyText(keyText);
}

bool UIWidget::deliverKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children)) {
        if (child->deliverKeyDown(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::deliverKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children)) {
        if (child->deliverKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
            return true;
    }
    // The delay holds back only this widget, since its children were asked above and apply their
    // own. With a delay of 500, ticks of 0 (not a repeat) are delivered, 30 is refused and 500 is
    // delivered. A refusal returns false, so the parent still gets its turn.
    if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
        return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::deliverKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusedChildren(m_children)) {
        if (child->deliverKeyUp(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyUp(keyCode, keyboardModifiers);
}

// Fills the list with the innermost widgets first, because each one adds itself after its
// children. The result tells the caller whether the point is taken, which stops the search among
// the siblings below. With checkRect false this widget is added without testing its own rectangle,
// though the clipping test still applies.
bool UIWidget::collectMouseTargets(const Point& mousePos, UIWidgetList& widgets, bool checkRect)
{
    if (isClipping() && !containsPaddingPoint(mousePos))
        return false;
    bool taken = false;
    // Children are drawn from first to last, so walking backwards meets the topmost one first.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isExplicitlyEnabled() || !child->isExplicitlyVisible())
            continue;
        if (child->collectMouseTargets(mousePos, widgets, true)) {
            taken = true;
            break;
        }
    }
    // A child may reach beyond a widget that does not clip. The point can then be taken by the
    // child while this widget stays out of the list, and the child's answer must still be passed
    // up.
    if (checkRect && !containsPoint(mousePos))
        return taken;
    widgets.push_back(self());
    // A phantom widget, or one with an html node, joins the list but does not block what lies
    // beneath it, unless it is draggable or one of its children took the point.
    if (isDraggable() || (!isPhantom() && !m_htmlNode))
        return true;
    return taken;
}

// Unlike collectMouseTargets, this visits every overlapping child in child order and does not stop
// at the topmost. The widget's own rectangle is not tested before it is added: for children the
// loop has done that, and for the first widget it is up to the caller.
bool UIWidget::collectMoveTargets(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets)
{
    if (containsPaddingPoint(mousePos)) {
        for (const UIWidgetPtr& child : m_children) {
            if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->containsPoint(mousePos))
                child->collectMoveTargets(mousePos, mouseMoved, widgets);
        }
    }
    widgets.push_back(self());
    return true;
}

// ---- move and shader ----

void UIWidget::move(int x, int y)
{
    x = uibounds::length(x);
    y = uibounds::length(y);
    if (x == m_rect.x() && y == m_rect.y())
        return;
    // Moves to (10, 10), (20, 20) and (30, 30) before the event runs queue one event; the later
    // two only change m_rect. The event reads the rectangle when it runs, so it applies the last
    // position and any size set in the meantime.
    if (!hasFlag(FlagMovePending)) {
        setFlag(FlagMovePending, true);
        const UIWidgetPtr keep = self();
        g_dispatcher.deferEventEx("UIWidget::move", [keep] {
            const Rect rect = keep->m_rect;
            // m_rect already holds the new position, and setRect returns early when nothing
            // differs. Emptying it first makes setRect see a change and run the layouts and the
            // geometry event.
            keep->m_rect = Rect();
            keep->setRect(rect);
            keep->setFlag(FlagMovePending, false);
        });
    }
    m_rect.moveTo(x, y);
    noteLayoutChange();
}

void UIWidget::setShader(const std::string& name)
{
    if (name.empty()) {
        m_shader = nullptr;
        return;
    }
    const UIWidgetPtr keep = self();
    // The shader is looked up when the event runs, not here. The captured pointer keeps the widget
    // alive until then.
    g_dispatcher.addEventEx("Event", [keep, name] { keep->m_shader = g_shaders.getShader(name); });
}
