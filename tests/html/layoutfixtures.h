#pragma once
// Fixture pages of the HTML layout with the rectangles worked out by hand for
// them, shared by the unit tests (tests/html) and the end-to-end test that loads
// the same pages into the real client (tests/e2e). Plain data only: the
// end-to-end suite does not link the client's libraries.
//
// Every page is loaded into a 400 x 300 host widget with the sheet PageSheet and
// the fixed-metric font FixedFont (every glyph 8 x 16). Rectangles are relative to
// the top-left corner of the page's root widget. A box is named by its id, or by
// "id/n" for the n-th child (from 1) of that element, which is how the widgets of
// text nodes are reached.
#include <cstdint>
#include <string>
#include <vector>

namespace layoutfixtures {

struct Box
{
    const char* id;
    int x, y, width, height;
};

struct Page
{
    const char* name; // also the file name, without ".html"
    const char* body;
    std::vector<Box> boxes;
};

// Blocks and inline boxes as a page's own sheet says (no sheet gives tags a
// display here); text in the fixed font.
inline constexpr const char* PageSheet = "div { display: block; } span { display: inline; }";

inline constexpr int HostWidth = 400;
inline constexpr int HostHeight = 300;

// The fixed-metric font: a ".qxfont" description and its glyph sheet, 16 cells of
// 8 x 16 across and 14 down for the bytes 32 to 255; each glyph but the space a
// filled 6 x 12 block, so a screenshot shows where the text went.
inline constexpr const char* FixedFontName = "fixed8x16";
inline constexpr const char* FixedFontDescription = "Font\n"
                                                    "  name: fixed8x16\n"
                                                    "  texture: fixed8x16\n"
                                                    "  height: 16\n"
                                                    "  glyph-size: 8 16\n"
                                                    "  fixed-glyph-width: 8\n"
                                                    "  widget-default: true\n";
// The interface style of page widgets: text wraps at the widget's width. The
// fixed font is every new widget's font (the default widget font).
inline constexpr const char* TextStyle = "UIHTML < UIWidget\n  text-wrap: true\n";
inline constexpr int FixedFontSheetWidth = 128;
inline constexpr int FixedFontSheetHeight = 224;
inline std::vector<uint8_t> fixedFontSheet()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(FixedFontSheetWidth) * FixedFontSheetHeight * 4, 0);
    for (int glyph = 33; glyph < 256; ++glyph) {
        const int x0 = ((glyph - 32) % 16) * 8, y0 = ((glyph - 32) / 16) * 16;
        for (int y = y0 + 2; y < y0 + 14; ++y)
            for (int x = x0 + 1; x < x0 + 7; ++x)
                for (int c = 0; c < 4; ++c)
                    rgba[(static_cast<size_t>(y) * FixedFontSheetWidth + x) * 4 + c] = 255;
    }
    return rgba;
}

// clang-format off
inline const std::vector<Page>& pages()
{
    static const std::vector<Page> all = {
        // ---- flow ----
        {"blocks-stack",
         R"(<div id="box" style="width:200px"><div id="a" style="height:20px"></div><div id="b" style="height:30px"></div></div>)",
         {{"a", 0, 0, 200, 20}, {"b", 0, 20, 200, 30}}},
        // 60 + 30 fill the 100 line; 50 wraps below the taller 30; the block hangs
        // below the second line.
        {"inline-wrap",
         R"(<div id="box" style="width:100px;text-align:left"><span id="a" style="display:inline-block;width:60px;height:20px"></span><span id="b" style="display:inline-block;width:30px;height:30px"></span><span id="c" style="display:inline-block;width:50px;height:10px"></span><div id="d" style="height:5px"></div></div>)",
         {{"a", 0, 0, 60, 20}, {"b", 60, 0, 30, 30}, {"c", 0, 30, 50, 10}, {"d", 0, 40, 100, 5}}},
        // Clear both hangs below the lower float (the right one, 120).
        {"floats-clear",
         R"(<div id="box" style="width:300px"><div id="l" style="float:left;width:50px;height:100px"></div><div id="r" style="float:right;width:40px;height:120px"></div><div id="c" style="clear:both;height:10px"></div></div>)",
         {{"l", 0, 0, 50, 100}, {"r", 260, 0, 40, 120}, {"c", 50, 120, 250, 10}}},
        {"percent-width",
         R"(<div id="box" style="width:200px"><div id="half" style="width:50%;height:10px"></div></div>)",
         {{"half", 0, 0, 100, 10}}},
        // ---- text in the fixed font (8 x 16 a glyph) ----
        // Text nodes share the line with an inline box: 16, 30 and 16 wide.
        {"text-shares-line",
         R"(<div id="p" style="width:200px;text-align:left">ab<span id="s" style="display:inline-block;width:30px;height:16px"></span>cd</div>)",
         {{"p", 0, 0, 200, 16}, {"p/1", 0, 0, 16, 16}, {"s", 16, 0, 30, 16}, {"p/3", 46, 0, 16, 16}}},
        // Alone in its block the text takes the block's width and wraps in it:
        // "aaaa" and "bbbb" on two lines of 16.
        {"text-wraps",
         R"(<div id="p" style="width:40px">aaaa bbbb</div>)",
         {{"p", 0, 0, 40, 32}, {"p/1", 0, 0, 40, 32}}},
        // Two inline spans of 32 in a 60 line: the second goes to the next line.
        {"inline-text-wraps",
         R"(<div id="p" style="width:60px;text-align:left"><span id="a">abcd</span><span id="b">efgh</span></div>)",
         {{"p", 0, 0, 60, 32}, {"a", 0, 0, 32, 16}, {"b", 0, 16, 32, 16}}},
        // text-align center: the line of 16 + 40 starts at (100 - 56) / 2 = 22;
        // the box is centred on the text's middle row (7 - 9 / 2 = 3).
        {"text-align-center",
         R"(<div id="p" style="width:100px;text-align:center">ab<span id="s" style="display:inline-block;width:40px;height:10px"></span></div>)",
         {{"p/1", 22, 0, 16, 16}, {"s", 38, 3, 40, 10}}},
        // Inherited line heights are equal: the boxes share the line's top, and the
        // line is as tall as its tallest box.
        {"line-height",
         R"(<div id="p" style="width:200px;text-align:left;line-height:20px"><span id="a">ab</span><span id="b" style="display:inline-block;width:10px;height:30px"></span></div>)",
         {{"p", 0, 0, 200, 30}, {"a", 0, 0, 16, 16}, {"b", 16, 0, 10, 30}}},
        // Line heights that differ ("left" is left-centre, so the boxes go by the
        // inline rule): a box hanging from an edge moves down by its own line
        // height less that of the edge's owner. a (24) below the parent (16): 8
        // down. b (16, inherited) wraps below a (24): 23 + 1 - 8 = 16. c (40) is
        // beside b and hangs from b's top: 16 + 24 = 40, below the parent's two
        // lines of 16, which the line heights do not make taller.
        {"line-height-differs",
         R"(<div id="p" style="width:50px;text-align:left;line-height:16px"><span id="a" style="line-height:24px">abcd</span><span id="b">efg</span><span id="c" style="line-height:40px">hi</span></div>)",
         {{"p", 0, 0, 50, 32}, {"a", 0, 8, 32, 16}, {"b", 0, 16, 24, 16}, {"c", 24, 40, 16, 16}}},
        // text-align right: the last box of each line on the right edge, the
        // others before it; the third box (50) does not fit the 100 line.
        {"text-align-right",
         R"(<div id="p" style="width:100px;text-align:right"><span id="a" style="display:inline-block;width:40px;height:10px"></span><span id="b" style="display:inline-block;width:30px;height:12px"></span><span id="c" style="display:inline-block;width:50px;height:10px"></span></div>)",
         {{"a", 30, 0, 40, 10}, {"b", 70, 0, 30, 12}, {"c", 50, 12, 50, 10}}},
        // ---- white space ----
        // Blanks and line breaks collapse to single spaces: "aaaa bbbb cccc" (112)
        // and "dddd" on two lines of the 120 box.
        {"white-space-collapses",
         "<div id=\"p\" style=\"width:120px\">  aaaa    bbbb\n\n   cccc dddd  </div>",
         {{"p", 0, 0, 120, 32}, {"p/1", 0, 0, 120, 32}}},
        // pre keeps the blanks and line breaks but the first and does not wrap:
        // "  ab  cd  ef  gh" (128) is one line wider than the 40 box.
        {"white-space-pre",
         "<div id=\"p\" style=\"width:40px;white-space:pre\">\n  ab  cd  ef  gh</div>",
         {{"p", 0, 0, 40, 16}, {"p/1", 0, 0, 40, 16}}},
        // ---- table parts in the flow ----
        // A row measures its cells side by side: 30 + 40.
        {"row-measures-its-cells",
         R"(<span id="box" style="display:inline-block"><div id="r" style="display:table-row"><div id="c1" style="display:table-cell;width:30px;height:10px"></div><div id="c2" style="display:table-cell;width:40px;height:12px"></div></div></span>)",
         {{"box", 0, 0, 70, 12}, {"c1", 0, 0, 30, 10}, {"c2", 30, 0, 40, 12}}},
        // A hidden child takes no room in a box sized by its content.
        {"hidden-child-takes-no-room",
         R"(<span id="box" style="display:inline-block"><div id="h" style="display:none;width:80px;height:50px"></div><div id="v" style="display:block;width:20px;height:10px"></div></span>)",
         {{"box", 0, 0, 20, 10}, {"v", 0, 0, 20, 10}}},
        // Captions in a cell stack, and the cell is as tall as both.
        {"cell-stacks-its-captions",
         R"(<div id="t" style="display:table;width:100px"><div id="r" style="display:table-row"><div id="c" style="display:table-cell"><div id="k1" style="display:table-caption;width:20px;height:10px"></div><div id="k2" style="display:table-caption;width:20px;height:10px"></div></div></div></div>)",
         {{"t", 0, 0, 100, 20}, {"c", 0, 0, 100, 20}, {"k1", 0, 0, 20, 10}, {"k2", 0, 10, 20, 10}}},
        // ---- absolute boxes ----
        {"absolute-insets",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;left:10px;right:10px;top:5px;height:20px"></div></div>)",
         {{"abs", 10, 5, 180, 20}}},
        {"absolute-bottom-right",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;right:0px;bottom:0px;width:30px;height:20px"></div></div>)",
         {{"abs", 170, 80, 30, 20}}},
        // No positioned ancestor: the insets are from the topmost one (the host,
        // at the page root's left less its margin of 30).
        {"absolute-unpositioned",
         R"(<div id="box" style="width:200px;height:100px;margin-left:30px"><div id="abs" style="position:absolute;left:10px;top:5px;width:20px;height:10px"></div></div>)",
         {{"abs", -20, 5, 20, 10}}},
        // Percent insets of the containing box: 25% of 200 and 10% of 100.
        {"absolute-percent-insets",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;left:25%;top:10%;width:20px;height:10px"></div></div>)",
         {{"abs", 50, 10, 20, 10}}},
        // 10% of 200 from the right, 20% of 100 from the bottom.
        {"absolute-percent-end-insets",
         R"(<div id="box" style="position:relative;width:200px;height:100px"><div id="abs" style="position:absolute;right:10%;bottom:20%;width:30px;height:20px"></div></div>)",
         {{"abs", 150, 60, 30, 20}}},
        // A relative offset in percent is of the parent's width: 10% of 200.
        {"relative-percent-offset",
         R"(<div id="box" style="width:200px"><div id="rel" style="position:relative;left:10%;height:10px"></div></div>)",
         {{"rel", 20, 0, 200, 10}}},
        // ---- flex ----
        {"flex-row",
         R"(<div id="f" style="display:flex;width:300px;height:50px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:50px;height:20px"></div><div id="c" style="width:50px;height:20px"></div></div>)",
         {{"a", 0, 0, 50, 20}, {"b", 50, 0, 50, 20}, {"c", 100, 0, 50, 20}}},
        // Remaining 150 between three items: 75 apart; centred in 50: 15 down.
        {"flex-space-between-center",
         R"(<div id="f" style="display:flex;justify-content:space-between;align-items:center;width:300px;height:50px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:50px;height:20px"></div><div id="c" style="width:50px;height:20px"></div></div>)",
         {{"a", 0, 15, 50, 20}, {"b", 125, 15, 50, 20}, {"c", 250, 15, 50, 20}}},
        // space-around: remaining 30 over three items, spacing 10, first at 5.
        {"flex-space-around",
         R"(<div id="f" style="display:flex;justify-content:space-around;width:90px;height:10px"><div id="a" style="width:20px;height:10px"></div><div id="b" style="width:20px;height:10px"></div><div id="c" style="width:20px;height:10px"></div></div>)",
         {{"a", 5, 0, 20, 10}, {"b", 35, 0, 20, 10}, {"c", 65, 0, 20, 10}}},
        // Free 80 shared 1:3.
        {"flex-grow",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:10px;height:10px;flex-grow:1"></div><div id="b" style="width:10px;height:10px;flex-grow:3"></div></div>)",
         {{"a", 0, 0, 30, 10}, {"b", 30, 0, 70, 10}}},
        // b grows to its maximum 25; the rest goes to a in the next round.
        {"flex-grow-frozen",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:10px;height:10px;flex-grow:1"></div><div id="b" style="width:10px;height:10px;flex-grow:3;max-width:25px"></div></div>)",
         {{"a", 0, 0, 75, 10}, {"b", 75, 0, 25, 10}}},
        {"flex-row-reverse",
         R"(<div id="f" style="display:flex;flex-direction:row-reverse;width:300px;height:20px"><div id="a" style="width:50px;height:20px"></div><div id="b" style="width:40px;height:20px"></div></div>)",
         {{"a", 250, 0, 50, 20}, {"b", 210, 0, 40, 20}}},
        {"flex-column-stretch",
         R"(<div id="f" style="display:flex;flex-direction:column;width:100px;height:200px"><div id="a" style="height:30px"></div><div id="b" style="height:40px"></div></div>)",
         {{"a", 0, 0, 100, 30}, {"b", 0, 30, 100, 40}}},
        // column-reverse with flex-end: packed at the top, the first item lowest.
        {"flex-column-reverse",
         R"(<div id="f" style="display:flex;flex-direction:column-reverse;justify-content:flex-end;width:50px;height:100px"><div id="a" style="width:50px;height:30px"></div><div id="b" style="width:50px;height:20px"></div></div>)",
         {{"a", 0, 20, 50, 30}, {"b", 0, 0, 50, 20}}},
        {"flex-wrap",
         R"(<div id="f" style="display:flex;flex-wrap:wrap;align-content:flex-start;width:100px;height:100px"><div id="a" style="width:60px;height:20px"></div><div id="b" style="width:60px;height:30px"></div></div>)",
         {{"a", 0, 0, 60, 20}, {"b", 0, 20, 60, 30}}},
        // Lines break with half a pixel of tolerance: 50.4 + 50 fit a 100 line
        // (100.4 - 0.5 is not above 100), 50.6 + 50 do not.
        {"flex-wrap-tolerance",
         R"(<div id="f" style="display:flex;flex-wrap:wrap;align-content:flex-start;width:100px;height:40px"><div id="a" style="flex-basis:50.4px;flex-shrink:0;height:10px"></div><div id="b" style="flex-basis:50px;flex-shrink:0;height:10px"></div></div>)",
         {{"a", 0, 0, 50, 10}, {"b", 50, 0, 50, 10}}},
        {"flex-wrap-tolerance-exceeded",
         R"(<div id="f" style="display:flex;flex-wrap:wrap;align-content:flex-start;width:100px;height:40px"><div id="a" style="flex-basis:50.6px;flex-shrink:0;height:10px"></div><div id="b" style="flex-basis:50px;flex-shrink:0;height:10px"></div></div>)",
         {{"a", 0, 0, 51, 10}, {"b", 0, 10, 50, 10}}},
        {"flex-wrap-reverse",
         R"(<div id="f" style="display:flex;flex-wrap:wrap-reverse;align-content:flex-start;width:100px;height:100px"><div id="a" style="width:60px;height:20px"></div><div id="b" style="width:60px;height:30px"></div></div>)",
         {{"a", 0, 30, 60, 20}, {"b", 0, 0, 60, 30}}},
        {"flex-order",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:10px;height:10px"></div><div id="b" style="width:20px;height:10px;order:-1"></div></div>)",
         {{"a", 20, 0, 10, 10}, {"b", 0, 0, 20, 10}}},
        // Deficit 20 weighted by basis 80 : 40.
        {"flex-shrink",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:80px;height:10px"></div><div id="b" style="width:40px;height:10px"></div></div>)",
         {{"a", 0, 0, 67, 10}, {"b", 67, 0, 33, 10}}},
        {"flex-auto-margin",
         R"(<div id="f" style="display:flex;width:100px;height:10px"><div id="a" style="width:20px;height:10px;margin-left:auto"></div></div>)",
         {{"a", 80, 0, 20, 10}}},
        {"flex-center",
         R"(<div id="f" style="display:flex;justify-content:center;width:100px;height:10px"><div id="a" style="width:60px;height:10px"></div></div>)",
         {{"a", 20, 0, 60, 10}}},
        // An item wider than its centring container starts before its left edge.
        {"flex-center-overflow",
         R"(<div id="f" style="display:flex;justify-content:center;width:100px;height:10px"><div id="a" style="width:140px;height:10px;flex-shrink:0"></div></div>)",
         {{"a", -20, 0, 140, 10}}},
        // align-self overrides align-items: a at the end of the 40 line, b centred.
        {"flex-align-self",
         R"(<div id="f" style="display:flex;align-items:flex-end;width:100px;height:40px"><div id="a" style="width:10px;height:10px"></div><div id="b" style="width:10px;height:20px;align-self:center"></div></div>)",
         {{"a", 0, 30, 10, 10}, {"b", 10, 10, 10, 20}}},
        // A nested flex container grows into the 150 left by its 50 sibling and
        // packs its own items at its end.
        {"flex-nested",
         R"(<div id="f" style="display:flex;width:200px;height:20px"><div id="side" style="width:50px;height:20px"></div><div id="inner" style="display:flex;justify-content:flex-end;flex-grow:1;height:20px"><div id="x" style="width:20px;height:10px"></div><div id="y" style="width:30px;height:10px"></div></div></div>)",
         {{"side", 0, 0, 50, 20}, {"inner", 50, 0, 150, 20}, {"x", 150, 0, 20, 10}, {"y", 170, 0, 30, 10}}},
        // A flex item as wide as its widest line: the span's text (32) inside a
        // block, not the 20 of the block below it; the block fills the item and
        // the text, centred in it, starts at its left edge.
        {"flex-item-span-text",
         R"(<div id="f" style="display:flex"><div id="i"><div id="b"><span id="s">abcd</span><div id="w" style="width:20px;height:10px"></div></div></div></div>)",
         {{"f", 0, 0, 400, 26}, {"i", 0, 0, 32, 26}, {"b", 0, 0, 32, 26}, {"s", 0, 0, 32, 16}, {"s/1", 0, 0, 32, 16},
          {"w", 0, 16, 20, 10}}},
        // ---- tables ----
        {"cell-align",
         R"(<table id="t" style="display:table;width:100px"><tr style="display:table-row"><td id="cell" style="display:table-cell;height:50px;text-align:center;vertical-align:middle"><div id="x" style="width:20px;height:20px"></div></td></tr></table>)",
         {{"cell", 0, 0, 100, 50}, {"x", 40, 15, 20, 20}}},
        {"table-even-columns",
         R"(<table id="t" style="display:table;width:301px"><tr id="r" style="display:table-row"><td id="a" style="display:table-cell;height:10px"></td><td id="b" style="display:table-cell;height:10px"></td><td id="c" style="display:table-cell;height:10px"></td></tr></table>)",
         {{"a", 0, 0, 101, 10}, {"b", 101, 0, 100, 10}, {"c", 201, 0, 100, 10}}},
        // Three columns of 100: a spans the first two, b the two rows of the third;
        // c takes the first column of row 2. Row 1 is max(10, ceil(30 / 2)) = 15.
        {"table-spans",
         R"(<table id="t" style="display:table;width:300px"><tr id="r1" style="display:table-row"><td id="a" colspan="2" style="display:table-cell;height:10px"></td><td id="b" rowspan="2" style="display:table-cell;height:30px"></td></tr><tr id="r2" style="display:table-row"><td id="c" style="display:table-cell;height:20px"></td></tr></table>)",
         {{"r1", 0, 0, 300, 15}, {"r2", 0, 15, 300, 20}, {"a", 0, 0, 200, 10}, {"b", 200, 0, 100, 30},
          {"c", 0, 15, 100, 20}}},
        // Cells below a rowspan sit in their grid column: a covers the first column
        // of rows 1 and 2, b the second of all three rows. Three columns of 100 and
        // rows of 10; d is the first cell of row 2 but lies in the third column,
        // and f follows e past the column b still covers.
        {"table-rowspan-columns",
         R"(<table id="t" style="display:table;width:300px"><tr id="r1" style="display:table-row"><td id="a" rowspan="2" style="display:table-cell;height:20px"></td><td id="b" rowspan="3" style="display:table-cell;height:30px"></td><td id="c" style="display:table-cell;height:10px"></td></tr><tr id="r2" style="display:table-row"><td id="d" style="display:table-cell;height:10px"></td></tr><tr id="r3" style="display:table-row"><td id="e" style="display:table-cell;height:10px"></td><td id="f" style="display:table-cell;height:10px"></td></tr></table>)",
         {{"r1", 0, 0, 300, 10}, {"r2", 0, 10, 300, 10}, {"r3", 0, 20, 300, 10}, {"a", 0, 0, 100, 20},
          {"b", 100, 0, 100, 30}, {"c", 200, 0, 100, 10}, {"d", 200, 10, 100, 10}, {"e", 0, 20, 100, 10},
          {"f", 200, 20, 100, 10}, {"t", 0, 0, 300, 30}}},
        // A cell's text is sized by its own pass after the table's: the row takes
        // the text's line of 16 all the same. The cell's width is automatic (fit
        // content), so the text keeps its own width of 4 glyphs.
        {"table-text-cell",
         R"(<table id="t" style="display:table;width:100px"><tr id="r" style="display:table-row"><td id="cell" style="display:table-cell">abcd</td></tr></table>)",
         {{"t", 0, 0, 100, 16}, {"r", 0, 0, 100, 16}, {"cell", 0, 0, 100, 16}, {"cell/1", 0, 0, 32, 16}}},
        // colspan 3 and one more cell: four columns of 100, the second cell in the
        // fourth.
        {"table-colspan-three",
         R"(<table id="t" style="display:table;width:400px"><tr style="display:table-row"><td id="a" colspan="3" style="display:table-cell;height:10px"></td><td id="b" style="display:table-cell;height:10px"></td></tr></table>)",
         {{"a", 0, 0, 300, 10}, {"b", 300, 0, 100, 10}}},
        // A rowspan of 5 in the last row is cut to that row: it asks its whole 20.
        {"table-rowspan-cut",
         R"(<table id="t" style="display:table;width:100px"><tr id="r1" style="display:table-row"><td style="display:table-cell;height:10px"></td></tr><tr id="r2" style="display:table-row"><td id="y" rowspan="5" style="display:table-cell;height:20px"></td></tr></table>)",
         {{"r1", 0, 0, 100, 10}, {"r2", 0, 10, 100, 20}, {"t", 0, 0, 100, 30}}},
        // The fixed column keeps 50; the widening goes to the other.
        {"table-widen",
         R"(<table id="t" style="display:table;width:200px"><tr style="display:table-row"><td id="a" style="display:table-cell;width:50px;height:10px"></td><td id="b" style="display:table-cell;height:10px"></td></tr></table>)",
         {{"a", 0, 0, 50, 10}, {"b", 50, 0, 150, 10}}},
        // An automatic table of two 150 columns in a 200 box: both narrowed to 100.
        {"table-narrow",
         R"(<div id="box" style="width:200px"><table id="t" style="display:table"><tr style="display:table-row"><td id="a" style="display:table-cell;width:150px;height:10px"></td><td id="b" style="display:table-cell;width:150px;height:10px"></td></tr></table></div>)",
         {{"t", 0, 0, 200, 10}, {"a", 0, 0, 100, 10}, {"b", 100, 0, 100, 10}}},
        // A caption on top, a head group of one row and a body group of two; the
        // groups are as high as their rows, the table as all its parts.
        {"table-groups-caption",
         R"(<table id="t" style="display:table;width:200px"><caption id="cap" style="display:table-caption;height:20px"></caption><thead id="head" style="display:table-header-group"><tr id="h1" style="display:table-row"><td style="display:table-cell;height:10px"></td></tr></thead><tbody id="body" style="display:table-row-group"><tr id="b1" style="display:table-row"><td style="display:table-cell;height:15px"></td></tr><tr id="b2" style="display:table-row"><td style="display:table-cell;height:15px"></td></tr></tbody></table>)",
         {{"t", 0, 0, 200, 60}, {"cap", 0, 0, 200, 20}, {"head", 0, 20, 200, 10}, {"body", 0, 30, 200, 30},
          {"b1", 0, 30, 200, 15}, {"b2", 0, 45, 200, 15}}},
    };
    return all;
}
// clang-format on

} // namespace layoutfixtures
