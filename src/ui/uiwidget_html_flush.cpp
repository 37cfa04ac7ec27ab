// UIWidget: the deferred passes of the HTML layout. Changes never run a pass at
// once: they mark the widget and queue it once in one global pending list, and a
// deferred event of g_dispatcher drains the list in sweeps (widgets queued by a
// pass form the next sweep). One event handles at most 2048 entries in at most 48
// sweeps and posts itself again ("DeferEvent") for the rest. A page whose layout
// never settles cannot keep the events coming: once one of its widgets has run
// its passes MaxHtmlPassesPerWidget times in one busy period, the page's pending
// passes are dropped with one warning, and it keeps the layout it has.
// A busy period is not one flush: a flush that ends idle may still have posted
// deferred work (a geometry event whose handler changes a text) that queues the
// page again and arms the next flush, and the dispatcher runs deferred events
// until none is left, so such a chain would never return to it. The period ends
// only in an ordinary event posted when a flush ends idle: that runs on the
// dispatcher's next pass, after the whole chain of deferred events. Logic thread
// only.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "html/htmllayout.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

constexpr uint64_t PassBits = UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass;
constexpr int MaxSweeps = 48;
constexpr size_t MaxEntries = 2048;

// Never destroyed: widgets still queued when the process ends must not be released
// after the services their destructors reach.
std::vector<UIWidgetPtr>& g_htmlPendingWidgets = *new std::vector<UIWidgetPtr>();
bool g_htmlFlushArmed = false;
UIWidget::HtmlPassObserver g_htmlPassObserver;
// Counts the periods between two idle moments of the flush (from 1).
uint32_t g_htmlBusyPeriod = 1;
// Documents whose layout was stopped in this period: their entries are dropped.
std::vector<uint32_t>& g_htmlStoppedDocuments = *new std::vector<uint32_t>();
// The event that ends the busy period is posted and has not run yet.
bool g_htmlPeriodEndPosted = false;

bool stoppedDocument(const UIWidget& widget)
{
    return !g_htmlStoppedDocuments.empty() &&
           std::find(g_htmlStoppedDocuments.begin(), g_htmlStoppedDocuments.end(), widget.getHtmlDocumentId()) !=
               g_htmlStoppedDocuments.end();
}

std::string pageName(uint32_t documentId)
{
    if (const HtmlDocument* document = g_html.findDocument(documentId))
        return "/modules/" + document->moduleName + "/" + document->fileName;
    return "#" + std::to_string(documentId);
}

void endBusyPeriod()
{
    g_htmlPeriodEndPosted = false;
    ++g_htmlBusyPeriod;
    g_htmlStoppedDocuments.clear();
}

void runPass(UIWidget& widget, uint64_t pass)
{
    if (pass == UIWidget::FlagHtmlSizePass)
        widget.updateHtmlSize();
    else
        widget.updateHtmlPosition();
    if (g_htmlPassObserver)
        g_htmlPassObserver(widget, pass);
}

} // namespace

void UIWidget::scheduleHtmlUpdate(uint64_t passFlag)
{
    const uint64_t pass = passFlag & PassBits;
    if (!m_htmlNode || pass == 0)
        return;
    if (!hasFlag(PassBits)) {
        // Throws std::bad_weak_ptr for a widget no shared pointer owns any more.
        UIWidgetPtr queued = std::static_pointer_cast<UIWidget>(shared_from_this());
        g_htmlPendingWidgets.push_back(std::move(queued));
    }
    m_flags |= pass;
    if (!g_htmlFlushArmed) {
        g_htmlFlushArmed = true;
        g_dispatcher.deferEvent(&UIWidget::flushHtmlUpdates);
    }
}

void UIWidget::flushHtmlUpdates()
{
    size_t handled = 0;
    int sweeps = 0;
    bool limitHit = false;
    // Two lists take turns: the one swept is emptied and handed back for the next
    // sweep's entries, so a flush of thousands of widgets grows no list anew.
    static std::vector<UIWidgetPtr>& spare = *new std::vector<UIWidgetPtr>();
    while (!g_htmlPendingWidgets.empty() && sweeps < MaxSweeps && !limitHit) {
        ++sweeps;
        std::vector<UIWidgetPtr> sweep;
        sweep.swap(spare);
        sweep.swap(g_htmlPendingWidgets);
        for (size_t i = 0; i < sweep.size(); ++i) {
            if (handled == MaxEntries) {
                // The rest of the sweep, then what it queued, stay pending in the
                // sweep's own storage; the emptied list becomes the spare one.
                sweep.erase(sweep.begin(), sweep.begin() + static_cast<std::ptrdiff_t>(i));
                sweep.insert(sweep.end(), std::make_move_iterator(g_htmlPendingWidgets.begin()),
                             std::make_move_iterator(g_htmlPendingWidgets.end()));
                g_htmlPendingWidgets.clear();
                g_htmlPendingWidgets.swap(sweep);
                limitHit = true;
                break;
            }
            ++handled;
            const UIWidgetPtr widget = sweep[i];
            if (!widget || widget->isDestroyed())
                continue;
            const uint64_t bits = widget->m_flags & PassBits;
            widget->m_flags &= ~PassBits;
            if (widget->m_htmlPassPeriod != g_htmlBusyPeriod) {
                widget->m_htmlPassPeriod = g_htmlBusyPeriod;
                widget->m_htmlPassesInPeriod = 0;
            }
            if (stoppedDocument(*widget))
                continue;
            if (++widget->m_htmlPassesInPeriod > MaxHtmlPassesPerWidget) {
                const uint32_t document = widget->getHtmlDocumentId();
                g_htmlStoppedDocuments.push_back(document);
                g_logger.warning("HTML page '{}' did not settle: widget '{}' ran its layout passes {} times; the "
                                 "page keeps its last layout",
                                 pageName(document), widget->getId(), MaxHtmlPassesPerWidget);
                continue;
            }
            // A failing pass costs this widget its layout, not the whole flush.
            try {
                if (bits & FlagHtmlSizePass)
                    runPass(*widget, FlagHtmlSizePass);
                if (bits & FlagHtmlPositionPass)
                    runPass(*widget, FlagHtmlPositionPass);
            } catch (const std::exception& e) {
                g_logger.error("HTML layout of widget '{}' failed: {}", widget->getId(), e.what());
            }
        }
        sweep.clear();
        spare.swap(sweep);
    }
    ++s_htmlFlushGeneration;
    // What a stopped page still has queued is dropped.
    if (!g_htmlStoppedDocuments.empty()) {
        std::erase_if(g_htmlPendingWidgets, [](const UIWidgetPtr& widget) {
            if (!widget || !stoppedDocument(*widget))
                return false;
            widget->m_flags &= ~PassBits;
            return true;
        });
    }
    // Empty: the next changes queue into the storage the sweeps grew.
    if (g_htmlPendingWidgets.empty())
        g_htmlPendingWidgets.swap(spare);
    if (!g_htmlPendingWidgets.empty())
        g_dispatcher.deferEventEx("DeferEvent", &UIWidget::flushHtmlUpdates);
    else {
        g_htmlFlushArmed = false;
        if (!g_htmlPeriodEndPosted) {
            g_htmlPeriodEndPosted = true;
            // A dispatcher that takes no more events (shutting down) ends it now.
            if (!g_dispatcher.addEventEx("HtmlLayoutPeriodEnd", endBusyPeriod)->hasCallback())
                endBusyPeriod();
        }
    }
}

size_t UIWidget::pendingHtmlUpdates() { return g_htmlPendingWidgets.size(); }

void UIWidget::setHtmlPassObserver(HtmlPassObserver observer) { g_htmlPassObserver = std::move(observer); }

void UIWidget::updateFitContentParents(bool withSiblingPasses)
{
    const UIWidgetPtr parent = getParent();
    if (!m_htmlNode || !parent)
        return;
    UIWidgetPtr widthOwner;
    UIWidgetPtr heightOwner;
    for (UIWidgetPtr ancestor = parent; ancestor && ancestor->m_htmlNode; ancestor = ancestor->getParent()) {
        if (ancestor->m_width.unit == 1)
            widthOwner = ancestor;
        if (ancestor->m_height.unit == 1)
            heightOwner = ancestor;
    }
    if (widthOwner)
        widthOwner->reapplyDimension(true);
    if (heightOwner)
        heightOwner->reapplyDimension(false);
    if (withSiblingPasses && parent != g_ui.getRootWidget()) {
        const UIWidgetList siblings = parent->m_children;
        for (const UIWidgetPtr& sibling : siblings)
            sibling->scheduleHtmlUpdate(FlagHtmlPositionPass);
    }
}

void UIWidget::htmlChildListChanged()
{
    if (!m_htmlNode)
        return;
    // A removed or moved child leaves the rest where it was and the box at its
    // old size unless both are worked out again: a measure only ever grows a size
    // it does not see as stale.
    for (CssLength* length : {&m_width, &m_height}) {
        if (length->unit == 1) {
            length->flag = 1;
            length->extra = 0;
        }
    }
    noteLayoutMarksChange();
    if (m_width.unit == 1)
        reapplyDimension(true);
    if (m_height.unit == 1)
        reapplyDimension(false);
    invalidateFitContentParents();
    scheduleHtmlUpdate(FlagHtmlSizePass);
    invalidateContentWidths();
    if (this == g_ui.getRootWidget().get())
        return;
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->scheduleHtmlUpdate(FlagHtmlPositionPass);
}

void UIWidget::htmlContentChanged()
{
    if (!m_htmlNode)
        return;
    scheduleHtmlUpdate(FlagHtmlSizePass);
    updateFitContentParents(false);
    invalidateContentWidths();
}

void UIWidget::invalidateContentWidths()
{
    constexpr uint8_t UnitAuto = 0;
    constexpr uint8_t UnitFitContent = 1;
    const auto autoLike = [](const CssLength& d) { return d.unit == UnitAuto || d.unit == UnitFitContent; };
    // The topmost box whose width follows this content: up to the first width a
    // style fixed (in pixels or a share of its parent's), which no content moves.
    // Text takes its width from the box that holds it.
    UIWidget* const first = m_htmlNode && m_htmlNode->isText() ? parentWidget() : this;
    UIWidget* top = nullptr;
    for (UIWidget* a = first; a && a->m_htmlNode; a = a->parentWidget()) {
        if (!autoLike(a->m_width))
            break;
        const bool flexItem = a->isFlexItem();
        if (a->m_width.unit == UnitFitContent || (flexItem && a->m_width.unit == UnitAuto))
            top = a;
    }
    if (!top)
        return;
    std::vector<UIWidget*> chain;
    for (UIWidget* a = first; a != top; a = a->parentWidget())
        chain.push_back(a);
    chain.push_back(top);
    for (UIWidget* a : chain) {
        for (CssLength* length : {&a->m_width, &a->m_height}) {
            if (autoLike(*length)) {
                length->flag = 1;
                length->extra = 0;
            }
        }
    }
    // Moves the marks version of the whole chain and every box above it.
    first->noteLayoutMarksChange();
    // Measured from the top down: a box filling one that fits its content takes
    // the width the outer one ends with. A flex item is measured by its flex box.
    UIWidget* const parent = top->parentWidget();
    if (parent && htmllayout::isFlexDisplay(parent->m_display))
        parent->scheduleHtmlUpdate(FlagHtmlSizePass);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->scheduleHtmlUpdate(FlagHtmlSizePass | FlagHtmlPositionPass);
    if (parent && parent != g_ui.getRootWidget().get())
        for (const UIWidgetPtr& sibling : parent->m_children)
            sibling->scheduleHtmlUpdate(FlagHtmlPositionPass);
}

void UIWidget::htmlMarginChanged()
{
    const UIWidget* parent = parentWidget();
    if (m_htmlNode && parent && m_positionType != PositionType::Absolute &&
        (parent->m_display == DisplayType::Flex || parent->m_display == DisplayType::InlineFlex))
        scheduleHtmlUpdate(FlagHtmlSizePass);
}

void UIWidget::invalidateFitContentParents()
{
    // A flex box being laid out reads the new size itself before it is done, and
    // tells the boxes above it when its own size changed: asked for another pass
    // instead, a layout that sizes its items twice (by their content, then by the
    // line) would ask for itself again every time it ran.
    for (UIWidgetPtr ancestor = getParent();
         ancestor && ancestor->m_htmlNode && ancestor->m_height.unit == 1 && !ancestor->m_flexLayoutBusy;
         ancestor = ancestor->getParent()) {
        ancestor->m_height.flag = 1;
        ancestor->m_height.extra = 0;
        ancestor->noteLayoutMarksChange();
        ancestor->scheduleHtmlUpdate(FlagHtmlSizePass);
    }
}
