// The computed state bits, the state style rebuilt from "$" nodes of the widget's
// style, the children's index states and the one-pass layout hold.
#include <algorithm>
#include <utility>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/qxmlnode.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "platform/platform.h"
#include "ui/uichildrensnapshot.h"
#include "ui/uilayout.h"
#include "ui/uimanager.h"
#include "ui/uitranslator.h"
#include "script/luacallouts.h"
#include "ui/uiwidget.h"

void UIWidget::updateState(Fw::WidgetState state, bool htmlStatus)
{
    if (isDestroyed() || state == Fw::InvalidState)
        return;

    const auto bit = static_cast<uint32_t>(state);
    const bool oldStatus = (m_states & bit) != 0;
    bool newStatus = false;
    bool cascades = false;
    const UIWidget* parent = parentWidget();

    switch (state) {
        case Fw::ActiveState: {
            newStatus = true;
            for (const UIWidget* w = this; w; w = w->parentWidget()) {
                const UIWidget* up = w->parentWidget();
                if (!w->hasFlag(FlagEnabled) || (up && up->m_focusedChild.get() != w)) {
                    newStatus = false;
                    break;
                }
            }
            cascades = true;
            break;
        }
        case Fw::FocusState:
            newStatus = parent && parent->m_focusedChild.get() == this;
            break;
        case Fw::HoverState:
            newStatus = m_htmlNode ? htmlStatus
                                   : g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState);
            break;
        case Fw::PressedState:
            newStatus = m_htmlNode ? htmlStatus : g_ui.getPressedWidget().get() == this;
            break;
        case Fw::DisabledState: {
            for (const UIWidget* w = this; w; w = w->parentWidget()) {
                if (!w->hasFlag(FlagEnabled)) {
                    newStatus = true;
                    break;
                }
            }
            cascades = true;
            break;
        }
        case Fw::FirstState:
            newStatus = parent && m_childIndex == 1;
            break;
        case Fw::MiddleState:
            newStatus = !(parent && (m_childIndex == 1 || m_childIndex == parent->getChildCount()));
            break;
        case Fw::LastState:
            newStatus = parent && m_childIndex == parent->getChildCount();
            break;
        case Fw::AlternateState:
            newStatus = parent && (parent->getChildIndex(self()) % 2) == 1;
            break;
        case Fw::DraggingState:
            newStatus = g_ui.getDraggingWidget().get() == this;
            break;
        case Fw::HiddenState: {
            for (const UIWidget* w = this; w; w = w->parentWidget()) {
                if (!w->hasFlag(FlagVisible)) {
                    newStatus = true;
                    break;
                }
            }
            cascades = true;
            break;
        }
        case Fw::MobileState:
            newStatus = g_platform.isMobile();
            break;
        default:
            return;
    }

    // The change runs down the subtree before the widget's own bit is stored.
    if (cascades && newStatus != oldStatus) {
        const UIChildrenSnapshot children(m_children);
        for (const UIWidgetPtr& child : children)
            child->updateState(state);
    }

    const uint32_t oldStates = m_states;
    if (newStatus)
        m_states |= bit;
    else
        m_states &= ~bit;
    if (m_states == oldStates)
        return;

    updateStyle();

    if (state == Fw::DisabledState && !newStatus && hasState(Fw::HoverState))
        g_ui.updateHoveredWidget(false);
    if (state == Fw::HiddenState)
        onVisibilityChange(!newStatus);
}

void UIWidget::refreshAllStates()
{
    if (isDestroyed())
        return;
    for (int32_t state = Fw::ActiveState; state != Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetState>(state));
}

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasFlag(FlagIndexStatesPending))
        return;
    setFlag(FlagIndexStatesPending, true);
    // A list that moves a child for every new line (a console) asks for this often:
    // the entry holds the widget and a plain function, so queuing it allocates nothing.
    g_dispatcher.deferObjectEvent(
        "UIWidget::updateChildrenIndexStates",
        [](LuaObject& object) {
            auto& widget = static_cast<UIWidget&>(object);
            const UIChildrenSnapshot children(widget.m_children);
            for (const UIWidgetPtr& child : children) {
                child->updateState(Fw::FirstState);
                child->updateState(Fw::MiddleState);
                child->updateState(Fw::LastState);
                child->updateState(Fw::AlternateState);
            }
            widget.setFlag(FlagIndexStatesPending, false);
        },
        self());
}

namespace {
// A deferred style update whose application changes a state it depends on asks for
// another; one that undoes what the last did would go on for ever. A chain stops
// after this many, the widget keeping the style it has. The chain length of the
// deferred update running now (0 outside one).
constexpr int MaxChainedStyleUpdates = 64;
int g_styleUpdateChain = 0;

// Whether every blank-separated condition of a "$" tag holds for the widget.
bool stateConditionHolds(const UIWidget& widget, const std::string& tag)
{
    for (std::string token : stdext::split(std::string_view(tag).substr(1), " ")) {
        if (token.empty())
            continue;
        const bool negated = token.front() == '!';
        if (negated)
            token.erase(0, 1);
        const int32_t state = Fw::translateState(token);
        const bool plain = state != Fw::InvalidState && widget.hasState(static_cast<Fw::WidgetState>(state));
        if (plain == negated)
            return false;
    }
    return true;
}
} // namespace

void UIWidget::updateStyle()
{
    if (isDestroyed())
        return;
    // Never nested in an application of this widget's style: a state that style
    // changes is styled by one deferred update (a second change while it waits
    // changes nothing more), so a style whose states undo each other cannot recurse.
    if (hasFlag(FlagApplyingStyle)) {
        if (!hasFlag(FlagStyleUpdatePending)) {
            setFlag(FlagStyleUpdatePending, true);
            const UIWidgetPtr keep = self();
            g_dispatcher.deferEventEx("UIWidget::updateStyle", [keep, chain = g_styleUpdateChain + 1] {
                keep->setFlag(FlagStyleUpdatePending, false);
                if (chain > MaxChainedStyleUpdates) {
                    g_logger.warning("style of widget '{}' kept changing the states it depends on ({} updates in a "
                                     "row); it keeps the style it has",
                                     keep->getId(), MaxChainedStyleUpdates);
                    return;
                }
                struct ChainScope
                {
                    int outer;
                    explicit ChainScope(int length) : outer(std::exchange(g_styleUpdateChain, length)) {}
                    ~ChainScope() { g_styleUpdateChain = outer; }
                } const scope(chain);
                keep->updateStyle();
            });
        }
        return;
    }
    if (!m_style)
        return;

    // A style without state conditions over a state style that set nothing: the new
    // one would be as empty, and applying it would do nothing. (Widgets moved in a
    // list change their index states often.)
    const QXMLNodeList& styleNodes = m_style->allChildren();
    const auto conditioned = [](const QXMLNodePtr& node) {
        return node && !node->isNull() && !node->tag().empty() && node->tag().front() == '$';
    };
    if (m_stateStyle && !m_stateStyle->hasChildren() && std::none_of(styleNodes.begin(), styleNodes.end(), conditioned))
        return;

    const QXMLNodePtr newStateStyle = QXMLNode::create();
    // Properties the last state style set go back to their base values.
    if (m_stateStyle) {
        for (const QXMLNodePtr& node : m_stateStyle->allChildren()) {
            if (!node || node->isNull())
                continue;
            if (const QXMLNodePtr base = m_style->get(node->tag()))
                newStateStyle->addChild(base->clone());
        }
    }
    for (const QXMLNodePtr& node : styleNodes) {
        if (!conditioned(node))
            continue;
        if (stateConditionHolds(*this, node->tag()))
            newStateStyle->merge(node);
    }
    applyStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

void UIWidget::disableUpdateTemporarily()
{
    if (hasFlag(FlagUpdatesHeld) || !m_layout)
        return;
    setFlag(FlagUpdatesHeld, true);
    m_layout->disableUpdates();
    const UIWidgetPtr keep = self();
    g_dispatcher.deferEventEx("UIWidget::disableUpdateTemporarily", [keep] {
        if (keep->m_layout) {
            keep->m_layout->enableUpdates();
            keep->updateLayout();
        }
        keep->setFlag(FlagUpdatesHeld, false);
    });
}
