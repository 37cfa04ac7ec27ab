/*
 * Answers by hash lookup whether a tag belongs to one of two fixed sets; callers pass the name
 * already lower-cased, as "BR" would not be found.
 */
#include "html/htmlelements.h"

#include <unordered_set>

namespace {
// Keys view string literals, which live for the whole run.
const std::unordered_set<std::string_view> s_voidTags = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
};

// "p" is listed too, so a new paragraph ends the open one.
const std::unordered_set<std::string_view> s_paragraphClosingTags = {
    "address", "article", "aside", "blockquote", "div", "dl", "fieldset", "footer", "form", "h1",
    "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "nav",
    "ol", "p", "pre", "section", "table", "ul", "figure", "figcaption", "menu",
};
} // namespace

namespace HtmlElements {

bool isVoidTag(std::string_view tag) { return s_voidTags.contains(tag); }
bool isParagraphClosingTag(std::string_view tag) { return s_paragraphClosingTags.contains(tag); }

} // namespace HtmlElements
