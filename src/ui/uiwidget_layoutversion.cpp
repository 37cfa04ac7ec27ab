// Layout change tracking: the versions a layout reader compares to know that
// nothing it read of a widget or of the widget's subtree has changed.
#include "ui/uiwidget.h"

namespace {

// Logic thread only, like every widget. Never reused: a widget that leaves a tree
// and a new one at the same address cannot show a version seen before.
uint64_t lastLayoutVersion = 0;

} // namespace

void UIWidget::noteLayoutChange()
{
    const uint64_t version = ++lastLayoutVersion;
    m_ownLayoutVersion = version;
    for (UIWidget* w = this; w; w = w->parentWidget())
        w->m_subtreeVersion = version;
}

uint64_t UIWidget::layoutVersionNow() { return lastLayoutVersion; }

uint64_t UIWidget::takeLayoutVersion() { return ++lastLayoutVersion; }

void UIWidget::noteLayoutMarksChange()
{
    const uint64_t version = ++lastLayoutVersion;
    for (UIWidget* w = this; w; w = w->parentWidget())
        w->m_subtreeMarksVersion = version;
}
