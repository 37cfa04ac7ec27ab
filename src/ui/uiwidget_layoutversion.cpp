// Layout change tracking: the versions a layout reader compares to know that
// nothing it read of a widget or of the widget's subtree has changed.
#include <algorithm>

#include "ui/uiwidget.h"

namespace {

// Logic thread only, like every widget. Never reused: a widget that leaves a tree
// and a new one at the same address cannot show a version seen before.
uint64_t lastLayoutVersion = 0;

} // namespace

void UIWidget::noteLayoutChange()
{
    s_marksVersionShared = false;
    const uint64_t version = ++lastLayoutVersion;
    m_ownLayoutVersion = version;
    for (UIWidget* w = this; w; w = w->parentWidget()) {
        w->m_subtreeVersion = version;
        ++s_layoutVersionSteps;
        if (w->endsVersionWalk())
            break;
    }
}

void UIWidget::releaseLayoutVersions()
{
    m_layoutVersionsHeld = false;
    if (!m_layoutVersionsOwed)
        return;
    m_layoutVersionsOwed = false;
    // The versions handed on are this widget's own, the newest given under it:
    // an ancestor moved since by something newer keeps its own.
    noteMarksVersionRead();
    for (UIWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->takeNewerLayoutVersions(m_subtreeVersion, m_subtreeMarksVersion);
        if (w->endsVersionWalk())
            break;
    }
}

void UIWidget::handHeldLayoutVersionsUp()
{
    uint64_t version = 0, marks = 0;
    bool owed = false;
    for (UIWidget* w = this; w; w = w->parentWidget()) {
        if (owed)
            w->takeNewerLayoutVersions(version, marks);
        if (w->m_layoutVersionsOwed) {
            w->m_layoutVersionsOwed = false;
            owed = true;
            version = std::max(version, w->m_subtreeVersion);
            marks = std::max(marks, w->m_subtreeMarksVersion);
        }
    }
    if (owed)
        noteMarksVersionRead();
}

uint64_t UIWidget::layoutVersionNow()
{
    s_marksVersionShared = false;
    return lastLayoutVersion;
}

uint64_t UIWidget::takeLayoutVersion()
{
    s_marksVersionShared = false;
    return ++lastLayoutVersion;
}

void UIWidget::noteLayoutMarksChange()
{
    // Writes with no read of a marks version between them may share one: nobody
    // saw the state between them. The last version went to marks walks alone, each
    // to the root, so a widget with both marks at it has every ancestor at it too,
    // and the walk ends there. A new version is at no widget yet: that walk goes
    // to the root.
    const uint64_t version = s_marksVersionShared ? lastLayoutVersion : ++lastLayoutVersion;
    m_subtreeMarksVersion = version;
    ++s_layoutVersionSteps;
    if (!endsVersionWalk()) {
        for (UIWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (w->m_subtreeMarksVersion == version && w->m_descendantMarksVersion == version)
                break;
            w->m_subtreeMarksVersion = version;
            w->m_descendantMarksVersion = version;
            ++s_layoutVersionSteps;
            if (w->endsVersionWalk())
                break;
        }
    }
    s_marksVersionShared = true;
}

void UIWidget::setCssRecord(bool width, const CssLength& value)
{
    CssLength& record = width ? m_width : m_height;
    if (record == value)
        return;
    record = value;
    noteLayoutMarksChange();
}

UIWidget::TemporaryCssRecord::TemporaryCssRecord(UIWidget& widget, bool width, const CssLength& value)
    : m_record(width ? widget.m_width : widget.m_height), m_widget(widget), m_saved(m_record)
{
    if (m_record == value)
        return;
    m_record = value;
    // The write noted as noteLayoutMarksChange() notes it, in the same walk that
    // keeps the versions it replaces (for the levels the destructor puts back).
    const uint64_t version = takeLayoutVersion();
    m_version = version;
    m_marksBefore[0] = widget.m_subtreeMarksVersion;
    m_descendantMarksBefore[0] = widget.m_descendantMarksVersion;
    widget.m_subtreeMarksVersion = version;
    int level = 1;
    UIWidget* w = widget.endsVersionWalk() ? nullptr : widget.parentWidget();
    for (; w && level < KeptLevels; w = w->parentWidget()) {
        m_marksBefore[level] = w->m_subtreeMarksVersion;
        m_descendantMarksBefore[level] = w->m_descendantMarksVersion;
        ++level;
        w->m_subtreeMarksVersion = version;
        w->m_descendantMarksVersion = version;
        if (w->endsVersionWalk()) {
            w = nullptr;
            break;
        }
    }
    m_kept = level;
    // Past the levels kept the move stays.
    for (; w; w = w->parentWidget()) {
        ++level;
        w->m_subtreeMarksVersion = version;
        w->m_descendantMarksVersion = version;
        if (w->endsVersionWalk())
            break;
    }
    s_layoutVersionSteps += static_cast<uint64_t>(level);
}

UIWidget::TemporaryCssRecord::~TemporaryCssRecord()
{
    noteMarksVersionRead();
    // A record left changed is a change made now: whatever was seen while it was
    // held may not hold for it.
    if (m_record != m_saved) {
        m_widget.noteLayoutMarksChange();
        return;
    }
    if (m_version == 0)
        return;
    // The versions put back below are older than the boxes kept as found since
    // this record was written (what they held then had it written): those boxes
    // are not found so again.
    if (m_version < s_replayedFrom)
        s_replayedFrom = 0;
    // Each widget still at the version given on entry has seen no other write
    // since: its subtree is as it was at its version before. The first one moved
    // by something else ends the walk, and so that move stays for all above.
    UIWidget* w = &m_widget;
    for (int i = 0; w && i < m_kept && w->m_subtreeMarksVersion == m_version; ++i, w = w->parentWidget()) {
        w->m_subtreeMarksVersion = m_marksBefore[i];
        if (i > 0)
            w->m_descendantMarksVersion = m_descendantMarksBefore[i];
    }
}
