#pragma once
// Page builders shared by the HTML layout tests and benchmarks: boxes nested around
// a content, and a laid-out page put back to how it stood when just built.
#include <functional>
#include <string>

#include "ui/uiwidget.h"

namespace htmltest {

// `levels` boxes nested around `content`: level i is opened by `openTag(i)` and
// closed by "</div>".
inline std::string nestBoxes(int levels, const std::function<std::string(int)>& openTag, const std::string& content)
{
    std::string open, close;
    for (int level = 0; level < levels; ++level) {
        open += openTag(level);
        close += "</div>";
    }
    return open + content + close;
}

// Every length of the subtree to be resolved again and every widget queued for
// both passes, as a page that was just built.
inline void invalidateSubtree(const UIWidgetPtr& widget)
{
    for (CssLength* d : {&widget->cssWidthRecord(), &widget->cssHeightRecord()})
        if (d->unit == 0 || d->unit == 1 || d->unit == 4) {
            d->flag = 1;
            d->extra = 0;
        }
    widget->scheduleHtmlUpdate(UIWidget::FlagHtmlSizePass | UIWidget::FlagHtmlPositionPass);
    for (const UIWidgetPtr& child : widget->getChildren())
        invalidateSubtree(child);
}

} // namespace htmltest
