/*
 * Tells which CSS properties pass from parent to child and turns bare digit strings into pixel
 * lengths.
 */
#include "html/cssinheritance.h"

#include "core/stdext/string.h"

namespace css {

const std::unordered_set<std::string_view> inheritedProperties = {
    "color", "cursor", "direction", "font", "font-family", "font-scale", "font-size",
    "font-style", "font-variant", "font-weight", "letter-spacing", "line-height", "text-align", "text-indent",
    "text-transform", "unicode-bidi", "white-space", "word-spacing", "writing-mode", "hyphens", "text-lang",
};

bool isInheritedProperty(std::string_view name)
{
    if (name.starts_with('*'))
        name.remove_prefix(1);
    return inheritedProperties.contains(name);
}

} // namespace css

std::string addPxIfNumber(std::string value)
{
    stdext::trim(value);
    if (value.empty())
        return value;
    // One other character disqualifies the value: "12" becomes "12px", while "-5", "1.5" and "2em"
    // come back merely trimmed.
    for (const char c : value)
        if (c < '0' || c > '9')
            return value;
    return value + "px";
}
