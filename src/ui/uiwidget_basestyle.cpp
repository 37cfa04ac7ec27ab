// The base keys of a widget style: script handlers and fields ("@" and "&"), then
// the geometry, look, state, box, layout, anchor and listener keys, first match in
// table order. A bad value throws for its node; applyStyle logs it.
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/qxmlexception.h"
#include "core/qxmlnode.h"
#include "core/stdext/cast.h"
#include "core/stdext/path.h"
#include "core/stdext/string.h"
#include "script/luainterface.h"
#include "ui/uianchorlayout.h"
#include "ui/uibounds.h"
#include "ui/uicssvalues.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

namespace {

// Takes the text by value, so the copy is changed in place and the caller's string, often the
// node's own value, keeps its case.
std::string lowered(std::string text)
{
    stdext::tolower(text);
    return text;
}

// Splits a shorthand value at spaces and drops pieces that are empty after trimming, so "5  10"
// with a doubled space still gives two parts. A blank value gives an empty vector, which callers
// must test before they index it.
std::vector<std::string> parts(const std::string& value)
{
    std::vector<std::string> out;
    for (std::string part : stdext::split(value, " ")) {
        stdext::trim(part);
        if (!part.empty())
            out.push_back(std::move(part));
    }
    return out;
}

// Past the widget's range the number saturates, not wraps: 2147483648 is as large
// as a length gets, never a negative one.
int lenient(std::string_view text) { return uibounds::length(stdext::to_rounded_int(text)); }

// True for a digit anywhere in the word. The border key uses it to tell a written width from an
// unknown word.
bool hasDigit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

// Lookup table for the display key, built once on the first call and then shared. Keys are lower
// case because the caller lowers the value before it compares, so a new entry must be lower case
// too.
const std::vector<std::pair<std::string_view, DisplayType>>& displayWords()
{
    static const std::vector<std::pair<std::string_view, DisplayType>> words = {
        {"none", DisplayType::None},
        {"block", DisplayType::Block},
        {"inline", DisplayType::Inline},
        {"inline-block", DisplayType::InlineBlock},
        {"flex", DisplayType::Flex},
        {"inline-flex", DisplayType::InlineFlex},
        {"grid", DisplayType::Grid},
        {"inline-grid", DisplayType::InlineGrid},
        {"table", DisplayType::Table},
        {"table-row-group", DisplayType::TableRowGroup},
        {"table-header-group", DisplayType::TableHeaderGroup},
        {"table-footer-group", DisplayType::TableFooterGroup},
        {"table-row", DisplayType::TableRow},
        {"table-cell", DisplayType::TableCell},
        {"table-column-group", DisplayType::TableColumnGroup},
        {"table-column", DisplayType::TableColumn},
        {"table-caption", DisplayType::TableCaption},
        {"list-item", DisplayType::ListItem},
        {"run-in", DisplayType::RunIn},
        {"contents", DisplayType::Contents},
        {"initial", DisplayType::Initial},
        {"inherit", DisplayType::Inherit},
    };
    return words;
}

} // namespace

// Applies the node's children in two passes: script handlers and fields first, then the plain
// keys, so a setter called in the second pass already finds the fields in place. Within the second
// pass keys run in document order, and a later key overrides an earlier one: "margin" followed by
// "margin-left" keeps the latter for the left side. An exception ends the pass, and what was set
// before it stays set.
void UIWidget::parseBaseStyle(const QXMLNodePtr& styleNode)
{
    // Script handlers and fields run script: only styles of interface files and the
    // client's scripts carry them, never nodes built from web pages.
    if (!m_htmlNode && g_lua.isInitialized()) {
        for (const QXMLNodePtr& node : styleNode->children()) {
            const std::string& tag = node->tag();
            // A prefix alone names no field, so at least one more character is needed. Plain keys
            // are skipped here and handled in the second loop.
            if (tag.size() < 2 || (tag.front() != '@' && tag.front() != '&'))
                continue;
            // The name without its prefix: "@onClick" is stored as the field "onClick".
            const std::string field = tag.substr(1);
            // Lua treats a chunk name that starts with "@" as a file name, so script errors point
            // at the style source, with the tag in brackets to show which key failed.
            const std::string chunkName = fmt::format("@{}: [{}]", node->source(), tag);
            if (tag.front() == '@') {
                // Handlers are compiled only while the first style is pending, so a style applied
                // later does not replace one that a script has since assigned. "&" fields have no
                // such test and are evaluated on each application.
                if (!hasFlag(FlagFirstStylePending))
                    continue;
                g_lua.compileFunction(node->value(), chunkName);
            } else {
                std::string value = node->value();
                stdext::trim(value);
                // In Lua "#" is the length operator, so a value such as "#ff0000" would not
                // evaluate to its own text. It is pushed as a plain string instead.
                if (!value.empty() && value.front() == '#')
                    g_lua.pushString(value);
                else
                    g_lua.evalExpression(value, chunkName);
            }
            // No value is passed, only the name: both branches above must have left exactly one
            // result on the script stack for this call to store.
            storeLuaField(field);
        }
    }

    // A tag that matches no branch, including the "@" and "&" ones already handled, falls through
    // without an error.
    for (const QXMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "background-draw-order")
            setBackgroundDrawOrder(node->value<int>());
        else if (tag == "border-draw-order")
            setBorderDrawOrder(node->value<int>());
        else if (tag == "icon-draw-order")
            setIconDrawOrder(node->value<int>());
        else if (tag == "image-draw-order")
            setImageDrawOrder(node->value<int>());
        else if (tag == "text-draw-order")
            setTextDrawOrder(node->value<int>());
        else if (tag == "color")
            setColor(node->value<Color>());
        else if (tag == "shader")
            setShader(node->value());
        else if (tag == "x")
            setX(node->value<int>());
        else if (tag == "y")
            setY(node->value<int>());
        else if (tag == "pos")
            setPosition(node->value<Point>());
        else if (tag == "width")
            setWidth(node->value());
        else if (tag == "height")
            setHeight(node->value());
        else if (tag == "min-width")
            setMinWidth(lenient(node->value()));
        else if (tag == "max-width")
            setMaxWidth(lenient(node->value()));
        else if (tag == "min-height")
            setMinHeight(lenient(node->value()));
        else if (tag == "max-height")
            setMaxHeight(lenient(node->value()));
        else if (tag == "rect")
            setRect(node->value<Rect>());
        else if (tag == "background" || tag == "background-color")
            setBackgroundColor(node->value<Color>());
        else if (tag == "background-offset-x")
            setBackgroundOffsetX(node->value<int>());
        else if (tag == "background-offset-y")
            setBackgroundOffsetY(node->value<int>());
        else if (tag == "background-offset")
            setBackgroundOffset(node->value<Point>());
        else if (tag == "background-width")
            setBackgroundWidth(node->value<int>());
        else if (tag == "background-height")
            setBackgroundHeight(node->value<int>());
        else if (tag == "background-size")
            setBackgroundSize(node->value<Size>());
        else if (tag == "background-rect")
            setBackgroundRect(node->value<Rect>());
        else if (tag == "icon" || tag == "icon-source")
            setIcon(stdext::resolve_path(node->value(), node->source()));
        else if (tag == "icon-color")
            setIconColor(node->value<Color>());
        else if (tag == "icon-offset-x")
            setIconOffsetX(node->value<int>());
        else if (tag == "icon-offset-y")
            setIconOffsetY(node->value<int>());
        else if (tag == "icon-offset")
            setIconOffset(node->value<Point>());
        else if (tag == "icon-width")
            setIconWidth(node->value<int>());
        else if (tag == "icon-height")
            setIconHeight(node->value<int>());
        else if (tag == "icon-size")
            setIconSize(node->value<Size>());
        else if (tag == "icon-rect")
            setIconRect(node->value<Rect>());
        else if (tag == "icon-clip")
            setIconClip(node->value<Rect>());
        else if (tag == "icon-align")
            setIconAlign(Fw::translateAlignment(node->value()));
        else if (tag == "opacity")
            setOpacity(node->value<float>());
        else if (tag == "rotation")
            setRotation(node->value<float>());
        else if (tag == "enabled")
            setEnabled(node->value<bool>());
        else if (tag == "visible")
            setVisible(node->value<bool>());
        else if (tag == "click-sound")
            setClickSound(node->value<int>());
        else if (tag == "display-sound")
            addSound(DisplaySound, node->value<int>());
        else if (tag == "visibility")
            setVisible(node->value() == "visible");
        else if (tag == "checked")
            setChecked(node->value<bool>());
        else if (tag == "draggable")
            setDraggable(node->value<bool>());
        else if (tag == "on")
            setOn(node->value<bool>());
        else if (tag == "focusable")
            setFocusable(node->value<bool>());
        else if (tag == "auto-focus")
            setAutoFocusPolicy(Fw::translateAutoFocusPolicy(node->value()));
        else if (tag == "phantom")
            setPhantom(node->value<bool>());
        else if (tag == "pointer-events")
            setPhantom(node->value() == "none");
        else if (tag == "size") {
            // Widgets built from HTML take their size from CSS.
            if (!m_htmlNode)
                setSize(node->value<Size>());
        } else if (tag == "fixed-size")
            setFixedSize(node->value<bool>());
        else if (tag == "min-size")
            setMinSize(node->value<Size>());
        else if (tag == "max-size")
            setMaxSize(node->value<Size>());
        else if (tag == "clipping")
            setClipping(node->value<bool>());
        else if (tag == "border") {
            // Width, colour and line style may come in any order, so each word is sorted by what
            // it can be parsed as, not by its place.
            const std::vector<std::string> words = parts(node->value());
            // A lone "none" or "hidden" carries neither width nor colour and would end in the
            // exception below, so it is handled first as a zero width with a fully transparent
            // colour.
            if (words.size() == 1 && (lowered(words[0]) == "none" || lowered(words[0]) == "hidden")) {
                setBorderWidth(0);
                setBorderColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
                continue;
            }
            // Line style words are recognised only to be skipped: "thin dashed red" gives the same
            // result as "thin solid red". Without this list they would be tried as a colour or a
            // width.
            static const std::vector<std::string_view> styles = {"solid", "dashed", "dotted", "double", "groove",
                                                                 "ridge", "inset",  "outset", "hidden", "none"};
            std::optional<Color> color;
            std::optional<int> width;
            for (const std::string& word : words) {
                const std::string low = lowered(word);
                if (std::find(styles.begin(), styles.end(), low) != styles.end())
                    continue;
                // The first word that casts to a colour is taken. The word is passed in its
                // written case, and the continue keeps it from also being read as the width.
                if (!color) {
                    Color parsed;
                    if (stdext::try_cast(word, parsed)) {
                        color = parsed;
                        continue;
                    }
                }
                // The first width found wins and later ones are ignored. The words thin, medium
                // and thick become 1, 2 and 3.
                if (!width) {
                    if (low == "thin")
                        width = 1;
                    else if (low == "medium")
                        width = 2;
                    else if (low == "thick")
                        width = 3;
                    else if (hasDigit(word))
                        width = lenient(word);
                }
            }
            // Both parts are required: "thin solid" throws for want of a colour. The test comes
            // before either setter, so a rejected value leaves the current border untouched.
            if (!width || !color)
                throw QXMLException(*node, "border param must include width and color");
            setBorderWidth(*width);
            setBorderColor(*color);
        } else if (tag == "border-width")
            setBorderWidth(lenient(node->value()));
        else if (tag == "border-width-top" || tag == "border-top-width")
            setBorderWidthTop(lenient(node->value()));
        else if (tag == "border-width-right" || tag == "border-right-width")
            setBorderWidthRight(lenient(node->value()));
        else if (tag == "border-width-bottom" || tag == "border-bottom-width")
            setBorderWidthBottom(lenient(node->value()));
        else if (tag == "border-width-left" || tag == "border-left-width")
            setBorderWidthLeft(lenient(node->value()));
        else if (tag == "border-color")
            setBorderColor(node->value<Color>());
        else if (tag == "border-color-top")
            setBorderColorTop(node->value<Color>());
        else if (tag == "border-color-right")
            setBorderColorRight(node->value<Color>());
        else if (tag == "border-color-bottom")
            setBorderColorBottom(node->value<Color>());
        else if (tag == "border-color-left")
            setBorderColorLeft(node->value<Color>());
        else if (tag == "display") {
            // Case is ignored, so "Inline-Block" matches "inline-block". An unknown word throws
            // instead of falling back to a default, and the current display stays.
            const std::string word = lowered(node->value());
            const auto& words = displayWords();
            const auto it = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.first == word; });
            if (it == words.end())
                throw QXMLException(*node, fmt::format("Invalid display value '{}'", word));
            setDisplay(it->second);
        } else if (tag == "flex-direction") {
            setFlexDirection(uicss::parseFlexDirection(node->value()));
        } else if (tag == "flex-wrap") {
            setFlexWrap(uicss::parseFlexWrap(node->value()));
        } else if (tag == "flex-flow") {
            // Each word is routed by the set it belongs to, so "wrap column" and "column wrap" do
            // the same. A value with one word sets just that property, and unknown words are
            // ignored.
            for (const std::string& part : parts(node->value())) {
                const std::string word = lowered(part);
                if (word == "row" || word == "row-reverse" || word == "column" || word == "column-reverse")
                    setFlexDirection(uicss::parseFlexDirection(word));
                else if (word == "wrap" || word == "nowrap" || word == "wrap-reverse")
                    setFlexWrap(uicss::parseFlexWrap(word));
            }
        } else if (tag == "justify-content") {
            setJustifyContent(uicss::parseJustifyContent(node->value()));
        } else if (tag == "align-items") {
            setAlignItems(uicss::parseAlignItems(node->value()));
        } else if (tag == "align-content") {
            setAlignContent(uicss::parseAlignContent(node->value()));
        } else if (tag == "gap") {
            // One parsed length serves both axes; row-gap and column-gap set them apart, and take
            // effect over this key when they come after it.
            const int gap = uicss::parseGap(node->value());
            setGap(gap, gap);
        } else if (tag == "row-gap") {
            setRowGap(uicss::parseGap(node->value()));
        } else if (tag == "column-gap") {
            setColumnGap(uicss::parseGap(node->value()));
        } else if (tag == "flex") {
            setFlex(node->value());
        } else if (tag == "flex-grow" || tag == "flex-shrink") {
            // The strict reader is tried first. When it yields nothing, the node's own cast takes
            // over and decides whether the text is an error.
            const auto number = uicss::readWholeDouble(node->value());
            const float value = number ? static_cast<float>(*number) : node->value<float>();
            if (tag == "flex-grow")
                setFlexGrow(value);
            else
                setFlexShrink(value);
        } else if (tag == "flex-basis") {
            setFlexBasis(uicss::parseFlexBasis(node->value()));
        } else if (tag == "order") {
            // Same two steps as for flex-grow, with an integer reader.
            const auto number = uicss::readWholeInteger(node->value());
            setFlexOrder(number ? static_cast<int32_t>(*number) : node->value<int>());
        } else if (tag == "align-self") {
            setAlignSelf(uicss::parseAlignSelf(node->value()));
        } else if (tag == "float") {
            const std::string w = lowered(node->value());
            // Codes: 1 left, 2 right, 3 inline-start, 4 inline-end, and 0 for "none" and any other
            // word.
            setCssFloatValue(w == "left" ? 1 : w == "right" ? 2 : w == "inline-start" ? 3 : w == "inline-end" ? 4 : 0);
            scheduleHtmlUpdate(FlagHtmlPositionPass);
        } else if (tag == "clear") {
            const std::string w = lowered(node->value());
            // These codes differ from the float ones above: "both" takes 3, which moves
            // inline-start to 4 and inline-end to 5. The two numbers must not be compared without
            // a mapping.
            m_cssClear = w == "left" ? 1 : w == "right" ? 2 : w == "both" ? 3 : w == "inline-start" ? 4
                       : w == "inline-end"                                            ? 5
                                                                                      : 0;
            // The member is written directly, not through a setter, so the layout change has to be
            // reported here as well as the position pass scheduled.
            noteLayoutChange();
            scheduleHtmlUpdate(FlagHtmlPositionPass);
        } else if (tag == "justify-items") {
            const std::string w = node->value();
            // Synonyms collapse into three codes: 1 centre, 2 start side, 3 end side. Any other
            // word resets to 0.
            if (w == "center")
                m_justifyItems = 1;
            else if (w == "left" || w == "flex-start" || w == "start" || w == "inline-start")
                m_justifyItems = 2;
            else if (w == "right" || w == "flex-end" || w == "end" || w == "inline-end")
                m_justifyItems = 3;
            else
                m_justifyItems = 0;
            noteLayoutChange();
            scheduleHtmlUpdate(FlagHtmlPositionPass);
        } else if (tag == "position") {
            const std::string word = lowered(node->value());
            // Any word other than absolute or relative means Static, so an unknown value also
            // takes a widget out of absolute positioning.
            setPositionType(word == "absolute"   ? PositionType::Absolute
                            : word == "relative" ? PositionType::Relative
                                                 : PositionType::Static);
            // Reads the stored type, so it must come after setPositionType. An absolute widget has
            // both of its dimensions applied again under the new position type.
            if (m_positionType == PositionType::Absolute) {
                reapplyDimension(true);
                reapplyDimension(false);
            }
            updateFitContentParents(false);
        } else if (tag == "margin-top" || tag == "margin-right" || tag == "margin-bottom" || tag == "margin-left") {
            // "margin-" is seven characters long, so "margin-top" passes on "top".
            applyMarginSide(tag.substr(7), node->value());
        } else if (tag == "margin") {
            // The parts stay text here, since "auto" must reach applyMarginSide unconverted: "0
            // auto" sets top and bottom to 0 and makes both sides automatic.
            const std::vector<std::string> p = parts(node->value());
            if (p.empty())
                continue;
            std::string top, right, bottom, left;
            // Missing sides are copied from their opposite, in the CSS order top, right, bottom,
            // left: "5 10" gives 5, 10, 5, 10 and "1 2 3" gives 1, 2, 3, 2. Parts past the fourth
            // are not read.
            if (p.size() == 1)
                top = right = bottom = left = p[0];
            else if (p.size() == 2) {
                top = bottom = p[0];
                right = left = p[1];
            } else if (p.size() == 3) {
                top = p[0];
                right = left = p[1];
                bottom = p[2];
            } else {
                top = p[0];
                right = p[1];
                bottom = p[2];
                left = p[3];
            }
            applyMarginSide("top", top);
            applyMarginSide("bottom", bottom);
            applyMarginSide("right", right);
            applyMarginSide("left", left);
        } else if (tag == "padding-top")
            setPaddingTop(lenient(node->value()));
        else if (tag == "padding-right")
            setPaddingRight(lenient(node->value()));
        else if (tag == "padding-bottom")
            setPaddingBottom(lenient(node->value()));
        else if (tag == "padding-left")
            setPaddingLeft(lenient(node->value()));
        else if (tag == "padding") {
            const std::vector<std::string> p = parts(node->value());
            // Unlike margin, a value with more than four parts is dropped whole, and the current
            // padding stays.
            if (p.empty() || p.size() > 4)
                continue;
            int v[4];
            // The index is capped at the last part, so all four slots are filled without reading
            // past the vector. For "1 2" this gives 1, 2, 2, 2, which the lines below correct to
            // 1, 2, 1, 2.
            for (size_t i = 0; i < 4; ++i)
                v[i] = lenient(p[std::min(i, p.size() - 1)]);
            if (p.size() == 1)
                v[1] = v[2] = v[3] = v[0];
            else if (p.size() == 2) {
                v[2] = v[0];
                v[3] = v[1];
            } else if (p.size() == 3)
                v[3] = v[1];
            setPaddingTop(v[0]);
            setPaddingRight(v[1]);
            setPaddingBottom(v[2]);
            setPaddingLeft(v[3]);
        } else if (tag == "layout") {
            // The type may be the node's own value or a "type" child; the value wins when both are
            // given.
            std::string type = node->value();
            if (type.empty())
                type = node->childValueOr("type", "");
            if (!type.empty()) {
                const UILayoutPtr layout = UILayout::createByType(type, self());
                // An unknown type throws before setLayout, so the widget keeps the layout it had.
                if (!layout)
                    throw QXMLException(*node, "cannot determine layout type");
                setLayout(layout);
            }
            // Must follow setLayout so that the children style the new layout. A node with
            // children but no type restyles the layout the widget already has, and does nothing
            // when there is none.
            if (node->hasChildren() && m_layout)
                m_layout->applyStyle(node);
        } else if (tag.rfind("anchors.", 0) == 0) {
            // "anchors." is eight characters long, so "anchors.top" passes on "top".
            applyAnchorKey(node, tag.substr(8));
        } else if (tag == "top" || tag == "right" || tag == "bottom" || tag == "left") {
            std::string length = lowered(node->value());
            stdext::trim(length);
            // The tag itself names the edge, and the length goes on as lower case, trimmed text
            // instead of a number.
            setCssOffset(tag, length);
        } else if (tag == "overflow") {
            setOverflow(node->value());
        } else if (tag == "line-height") {
            setLineHeight(node->value());
        } else if (tag == "inherit-text") {
            // Applies only to widgets built from HTML. A false value does nothing; it does not
            // undo an earlier inheritance.
            if (m_htmlNode && node->value<bool>())
                inheritHtmlText();
        } else if (tag == "events") {
            // Names add up: each known one switches its listener on, unknown ones are ignored, and
            // leaving a name out does not switch a listener off.
            for (const std::string& name : parts(node->value())) {
                if (name == "text-click")
                    setEventListener(EventTextClick);
                else if (name == "text-hover")
                    setEventListener(EventTextHover);
            }
        }
    }
}

// Resolves the flex shorthand into grow, shrink and basis, then stores just the parts that differ.
// "auto" gives 1, 1 and the automatic basis, "none" gives 0, 0 and the same basis, and "1" gives
// 1, 1 and a basis of {1, 0}. An empty value changes nothing.
void UIWidget::setFlex(const std::string& value)
{
    const std::vector<std::string> p = parts(value);
    if (p.empty())
        return;
    float grow = 0.0f;
    float shrink = 1.0f;
    // The starting basis, kept when the value names none. It is not the one used for "auto" and
    // "none", whose first member is 0.
    FlexBasis basis{1, 0.0f};
    const std::string first = lowered(p[0]);
    if (p.size() == 1 && first == "auto") {
        grow = 1.0f;
        basis = {0, 0.0f};
    } else if (p.size() == 1 && first == "none") {
        shrink = 0.0f;
        basis = {0, 0.0f};
    } else {
        // The index moves on only when a number was read, so the first part that is not a plain
        // number becomes the basis. "1 auto" sets grow to 1, leaves shrink at 1 and hands "auto"
        // to the basis parser.
        size_t i = 0;
        if (const auto number = uicss::readWholeDouble(p[i])) {
            grow = static_cast<float>(*number);
            ++i;
        }
        if (i < p.size()) {
            if (const auto number = uicss::readWholeDouble(p[i])) {
                shrink = static_cast<float>(*number);
                ++i;
            }
        }
        // A third number lands here as well: in "1 1 0" the 0 is the basis. Parts after the basis
        // are ignored.
        if (i < p.size())
            basis = uicss::parseFlexBasis(p[i]);
        // Negative factors are raised to 0; the keyword branches above need no such limit.
        grow = std::max(grow, 0.0f);
        shrink = std::max(shrink, 0.0f);
    }
    // Each part is compared with the stored one first, so applying the same style again triggers
    // no parent layout. The small tolerance keeps float noise from counting as a change.
    if (std::abs(grow - m_flex.grow) >= 0.000001f) {
        m_flex.grow = grow;
        noteLayoutChange();
        updateParentLayout();
    }
    if (std::abs(shrink - m_flex.shrink) >= 0.000001f) {
        m_flex.shrink = shrink;
        noteLayoutChange();
        updateParentLayout();
    }
    if (!(basis == m_flex.basis)) {
        m_flex.basis = basis;
        noteLayoutChange();
        updateParentLayout();
    }
}

// Sets one margin side from text, as a number or as automatic. Any side other than top, right and
// bottom is taken as left, so a caller must pass one of the four names, as the margin keys do.
void UIWidget::applyMarginSide(const std::string& side, const std::string& value)
{
    std::string v = value;
    stdext::trim(v);
    const bool isAuto = lowered(v) == "auto";
    // Converted before the side is known; for "auto" the number is not used.
    const int margin = lenient(v);
    if (side == "top")
        isAuto ? setMarginTopAuto() : setMarginTop(margin);
    else if (side == "right")
        isAuto ? setMarginRightAuto() : setMarginRight(margin);
    else if (side == "bottom")
        isAuto ? setMarginBottomAuto() : setMarginBottom(margin);
    else
        isAuto ? setMarginLeftAuto() : setMarginLeft(margin);
}

// Handles one anchor key, with the part after "anchors." in what. The checks run from the widget's
// surroundings to the value: parent, parent's layout, keys for the whole widget, removal, and last
// the "target.edge" form.
void UIWidget::applyAnchorKey(const QXMLNodePtr& node, const std::string& what)
{
    // A missing parent is an error only during the first style. Later a widget may be restyled
    // while detached, and its anchor keys are then skipped without a message.
    if (!parentWidget()) {
        if (hasFlag(FlagFirstStylePending))
            throw QXMLException(*node, "cannot create anchor, there is no parent widget!");
        return;
    }
    if (!getAnchoredLayout())
        throw QXMLException(*node, "cannot create anchor, the parent widget doesn't use anchor layout!");
    const std::string value = node->value();
    // "fill" and "centerIn" take the whole value as their target, not a target with an edge, so
    // they return before the value is split.
    if (what == "fill") {
        fill(value);
        return;
    }
    if (what == "centerIn") {
        centerIn(value);
        return;
    }
    const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(what);
    // "none" has no dot and would fail the two-part test below, so removal is decided first.
    if (value == "none") {
        removeAnchor(anchoredEdge);
        return;
    }
    // Splits "parent.left" into the target "parent" and the edge "left". Empty pieces are dropped,
    // so ".left" leaves one piece and throws.
    std::vector<std::string> split;
    for (const std::string& piece : stdext::split(value, "."))
        if (!piece.empty())
            split.push_back(piece);
    if (split.size() != 2)
        throw QXMLException(*node, "invalid anchor description");
    if (anchoredEdge == Fw::AnchorNone)
        throw QXMLException(*node, "invalid anchor edge");
    // The target's edge is translated by the same function as the widget's own, so both sides
    // accept the same edge names.
    const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(split[1]);
    if (hookedEdge == Fw::AnchorNone)
        throw QXMLException(*node, "invalid anchor target edge");
    // Reached only with two valid edges. The target goes on as text, and nothing here checks that
    // such a widget exists.
    addAnchor(anchoredEdge, split[0], hookedEdge);
}
