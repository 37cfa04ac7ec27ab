#pragma once
// How BitmapFont::wrapText breaks lines: the CSS-like word-break, overflow-wrap and
// hyphens settings of a widget and which special Unicode characters keep their
// meaning. A value type owned by widgets.
#include <cstdint>

struct TextWrapOptions
{
    enum WordBreak : int32_t { WordBreakNormal = 0, WordBreakBreakAll = 1, WordBreakKeepAll = 2 };
    enum OverflowWrap : int32_t { OverflowWrapNormal = 0, OverflowWrapBreakWord = 1, OverflowWrapAnywhere = 2 };
    enum Hyphens : int32_t { HyphensNone = 0, HyphensManual = 1, HyphensAuto = 2 };

    int32_t wordBreak = WordBreakNormal;
    int32_t overflowWrap = OverflowWrapBreakWord;
    int32_t hyphens = HyphensManual;
    bool handleNoBreakSpace = true;   // U+00A0 never breaks
    bool handleSoftHyphen = true;     // U+00AD is a hidden break point
    bool handleZeroWidthSpace = true; // U+200B is a hidden break point
    bool handleWordJoiner = true;     // U+2060 never breaks
    bool keepCjkTogether = false;     // when false CJK and Hangul may break anywhere
};
