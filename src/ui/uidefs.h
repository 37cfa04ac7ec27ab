#pragma once
// The widget toolkit's enumerations: widget states, focus reasons and policies,
// anchor edges, and the CSS-like value kinds a widget carries.
#include <cstdint>

#include "graphics/alignmentflag.h"

namespace Fw {

// Bits of a widget's state set; InvalidState is what an unknown keyword gives.
enum WidgetState : int32_t {
    InvalidState = -1,
    DefaultState = 0,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
    LastWidgetState = 16384,
};

enum FocusReason : uint8_t {
    MouseFocusReason = 0,
    KeyboardFocusReason = 1,
    ActiveFocusReason = 2, // every focus change a widget makes by itself
};

enum AutoFocusPolicy : uint8_t {
    AutoFocusNone = 0,
    AutoFocusFirst = 1,
    AutoFocusLast = 2,
};

enum AnchorEdge : uint8_t {
    AnchorNone = 0,
    AnchorTop = 1,
    AnchorBottom = 2,
    AnchorLeft = 3,
    AnchorRight = 4,
    AnchorVerticalCenter = 5,
    AnchorHorizontalCenter = 6,
};

} // namespace Fw

// CSS display of a widget; None is never drawn.
enum class DisplayType : uint8_t {
    None = 0,
    Block = 1,
    Inline = 2,
    InlineBlock = 3,
    Flex = 4,
    InlineFlex = 5,
    Grid = 6,
    InlineGrid = 7,
    Table = 8,
    TableRowGroup = 9,
    TableHeaderGroup = 10,
    TableFooterGroup = 11,
    TableRow = 12,
    TableCell = 13,
    TableColumnGroup = 14,
    TableColumn = 15,
    TableCaption = 16,
    ListItem = 17,
    RunIn = 18,
    Contents = 19,
    Initial = 20,
    Inherit = 21,
};

enum class OverflowType : uint8_t {
    Visible = 0,
    Hidden = 1,
    Scroll = 2,
    Auto = 3,
    Clip = 4,
};

enum class PositionType : uint8_t {
    Static = 0,
    Absolute = 1,
    Relative = 2,
};

// Listener bits of text events.
enum WidgetEvents : uint8_t {
    EventNone = 0,
    EventTextClick = 1,
    EventTextHover = 2,
};

// The flex box values of a widget (HTML layout); a new widget has row, nowrap,
// flex-start, stretch, no gaps, order 0, grow 0, shrink 1 and an auto basis.
struct FlexBasis
{
    uint8_t unit = 0; // auto 0, px 1, percent 2, content 3
    float value = 0.0f;
    bool operator==(const FlexBasis&) const = default;
};

struct FlexStyle
{
    uint8_t direction = 0;      // row, row-reverse, column, column-reverse
    uint8_t wrap = 0;           // nowrap, wrap, wrap-reverse
    uint8_t justifyContent = 0; // flex-start, flex-end, center, space-between, -around, -evenly
    uint8_t alignItems = 0;     // stretch, flex-start, flex-end, center, baseline
    uint8_t alignContent = 0;   // stretch, flex-start, flex-end, center, space-between, -around, -evenly
    uint8_t alignSelf = 0;      // auto, stretch, flex-start, flex-end, center, baseline
    int32_t rowGap = 0;
    int32_t columnGap = 0;
    int32_t order = 0;
    float grow = 0.0f;
    float shrink = 1.0f;
    FlexBasis basis;
};

// A CSS length of the HTML layout: its unit (0 unset, 1 auto-like, 2 pixels...), the
// value as written, the pixels it computed to and two words the layout keeps.
// The flex layout compares two of these as words (its sameLength), the padding
// after `unit` and `flag` masked out: a field added here is added there too.
struct CssLength
{
    uint8_t unit = 2;
    int32_t value = 0;
    int32_t computed = -1;
    int32_t extra = 0;
    uint8_t flag = 0;
    bool operator==(const CssLength&) const = default;
};
