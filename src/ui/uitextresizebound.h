#pragma once
// Stops a widget whose text keeps resizing it from its own geometry events.
//
// A widget that sizes itself to its text is resized at once by a new text; the
// resize raises a geometry event, and a handler of that event (the widget's or
// another's) may set a text that resizes it again. A handler that flips between
// two texts never lets that chain end. Each geometry event that resizes a widget
// from its text counts once for that widget; past MaxResizesPerPeriod counts in
// one period the widget keeps its last size, with one warning naming it (once in
// its life). A period ends in an ordinary event posted with its first count, so
// it spans the whole chain of deferred geometry events of a dispatcher pass.
// Logic thread only.
#include <cstdint>

#include "core/size.h"

class UIWidget;

class UITextResizeBound
{
public:
    static constexpr int MaxResizesPerPeriod = 64;

    // Marks the run of a geometry event (its script handlers included).
    class GeometryEventScope
    {
    public:
        GeometryEventScope();
        ~GeometryEventScope();
        GeometryEventScope(const GeometryEventScope&) = delete;
        GeometryEventScope& operator=(const GeometryEventScope&) = delete;
    };

    // Whether the widget may take the size its text asks for (to differs from its
    // current size). Outside geometry events always true.
    static bool mayResize(UIWidget& widget, const Size& to);
};
