#pragma once
// Keywords of interface files and scripts turned into the toolkit's enumerations.
// Pure functions; an unknown keyword gives each function's fixed fallback.
#include <cstdint>
#include <string>

#include "ui/uidefs.h"

namespace Fw {

// Lower-cased, every blank removed: "top left" is "topleft". Fallback 0.
AlignmentFlag translateAlignment(std::string aligment);
// Lower-cased only: the hyphenated family ("top-left"). Fallback 5 (top-left).
AlignmentFlag translatePlacement(std::string placement);
// Lower-cased, every blank removed. Fallback none.
AnchorEdge translateAnchorEdge(std::string anchorEdge);
// Lower-cased and trimmed. Fallback InvalidState (-1).
WidgetState translateState(std::string state);
// Lower-cased and trimmed. Fallback none.
AutoFocusPolicy translateAutoFocusPolicy(std::string policy);

} // namespace Fw
