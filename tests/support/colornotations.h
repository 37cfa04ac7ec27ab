#pragma once
// The colour notations the text parser accepts and refuses, shared by every suite
// that reads colour text (the parser itself, style values, the script globals).

namespace colornotations {

struct Accepted
{
    const char* text;
    int r, g, b, a;
};

inline constexpr Accepted accepted[] = {
    {"#f00", 255, 0, 0, 255},
    {"#f008", 255, 0, 0, 136},
    {"#FF8800", 255, 136, 0, 255},
    {"#ff000080", 255, 0, 0, 128},
    {"#1z2233", 1, 0x22, 0x33, 255}, // a pair stops at its first non-hex digit
    {"darkRed", 128, 0, 0, 255},     // framework name, exact case
    {"darkred", 139, 0, 0, 255},     // CSS keyword
    {"DarkRed", 139, 0, 0, 255},
    {"gray", 160, 160, 160, 255},
    {"Gray", 128, 128, 128, 255},
    {"pink", 255, 0, 255, 255},
    {"teal", 0, 255, 255, 255},
    {"orange", 255, 140, 0, 255},
    {"ORANGE", 255, 165, 0, 255},
    {"alpha", 0, 0, 0, 0},
    {"transparent", 0, 0, 0, 0},
    {"Transparent", 0, 0, 0, 0},
    {"rgb(300,-5,50%)", 255, 0, 128, 255},
    {"rgb(1,,2,3)", 1, 2, 3, 255}, // empty runs between commas are skipped
    {"rgb(+7,8.9,9px)", 7, 8, 9, 255},
    {"rgba(255,0,0,1)", 255, 0, 0, 1}, // an integer alpha is a byte
    {"rgba(255,0,0,1.0)", 255, 0, 0, 255},
    {"rgba(255,0,0,100%)", 255, 0, 0, 255},
    {"rgba(255,0,0,0.5)", 255, 0, 0, 128},
    {"rgba(255,0,0,5e-1)", 255, 0, 0, 128},
    {"rgba(255,0,0,2.5)", 255, 0, 0, 255},
    {"rgba(255, 0, 0, 0.5)", 255, 0, 0, 128},
    {"rgb(10,20,30)", 10, 20, 30, 255},
    {"rgb(10, 20, 30)", 10, 20, 30, 255},
    {"rgb( 10 , 20 , 30 )", 10, 20, 30, 255},
    {"rgb(10,20,30) ", 10, 20, 30, 255}, // white space after a function is taken
    {"hsl(120,100%,50%)", 0, 255, 0, 255},
    {"hsl(-120,100%,50%)", 0, 0, 255, 255},
    {"hsl(480deg,100%,50%)", 0, 255, 0, 255},
    {"hsl(0,50,0.5)", 255, 0, 0, 255}, // saturation 50 without % is 1
    {"hsl(0,0%,50%)", 128, 128, 128, 255},
    {"hsl(210,50%,25%)", 32, 64, 96, 255},
    {"hsla(240,100%,50%,0.5)", 0, 0, 255, 128},
    {"hsla(240, 100%, 50%, 25%)", 0, 0, 255, 64},
};

struct Refused
{
    const char* text;
    bool partlyRead; // a colour was read but text is left over
};

inline constexpr Refused refused[] = {
    {"", false},           // nothing to read
    {"#12345", false},     // hash with five digits
    {"#", false},
    {" #f00", false},      // a hash after white space is no hash notation
    {"#f00 ", true},       // trailing white space
    {"red ", true},
    {"red blue", true},
    {"notacolour", false},
    {"rgb(1,2)", false},   // part count
    {"rgba(1,2,3)", false},
    {"rgb(1,2,3,4)", false},
    {"rgb(1,2,3", false},  // no closing parenthesis
    {"rgb()", false},
    // Malformed parts are no colour, never a standard-library exception.
    {"rgb(x,0,0)", false},
    {"rgb(0,,x)", false},
    {"rgb(99999999999,0,0)", false},
    {"rgb(-99999999999,0,0)", false},
    {"rgb(x%,0,0)", false},
    {"rgba(1,2,3,x)", false},
    {"rgba(1,2,3,.x)", false},
    {"rgb(nan%,0,0)", false},
    {"rgba(1,2,3,inf.)", false},
    {"hsl(x,1,1)", false},
    {"hsl(1,y%,1)", false},
    {"hsla(1,1,1,x)", false},
};

} // namespace colornotations
