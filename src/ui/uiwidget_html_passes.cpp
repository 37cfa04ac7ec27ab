// UIWidget: the two passes of the HTML layout that the flush runs for a queued
// widget. The size pass resolves the CSS width and height and lays out the text;
// the position pass turns the HTML flow into anchors of the parent's anchor
// layout. Both belong to the HTML layout: until it lands, the size pass only lays
// the text out (a page widget's text is not laid out when it is set) and a page
// keeps the sizes its fixed lengths set and the anchors its styles give.
#include "ui/uiwidget.h"

void UIWidget::updateHtmlSize()
{
    if (!m_text.empty())
        updateText();
}

void UIWidget::updateHtmlPosition() {}
