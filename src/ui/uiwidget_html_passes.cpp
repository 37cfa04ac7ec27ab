// UIWidget: the two passes of the HTML layout that the flush runs for a queued
// widget. The size pass resolves the CSS width and height; the position pass turns
// the HTML flow into anchors of the parent's anchor layout. Both belong to the HTML
// layout; until it lands a page keeps the sizes its fixed lengths set and the
// anchors its styles give.
#include "ui/uiwidget.h"

void UIWidget::updateHtmlSize() {}

void UIWidget::updateHtmlPosition() {}
