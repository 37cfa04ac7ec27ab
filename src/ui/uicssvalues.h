#pragma once
// The words of the CSS-like style keys of widgets turned into their values
// (lower-cased first; the basis and gap texts also trimmed).
#include <optional>
#include <string>
#include <utility>

#include "ui/uiwidget.h"

namespace uicss {

uint8_t parseFlexDirection(std::string text);
uint8_t parseFlexWrap(std::string text);
uint8_t parseJustifyContent(std::string text);
uint8_t parseAlignItems(std::string text);
uint8_t parseAlignContent(std::string text);
uint8_t parseAlignSelf(std::string text);
FlexBasis parseFlexBasis(std::string text);
int parseGap(std::string text);
// A whole decimal number or integer; empty when the text is not one entirely.
std::optional<double> readWholeDouble(const std::string& text);
std::optional<int64_t> readWholeInteger(const std::string& text);
// A CSS length: unit 0 auto, 1 fit-content, 2 px (also a bare number or an unknown
// word), 3 em, 4 percent; the number is the lenient integer of the text without
// its unit.
std::pair<uint8_t, int> parseLength(std::string text);

} // namespace uicss
