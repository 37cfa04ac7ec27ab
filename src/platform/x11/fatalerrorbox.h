#pragma once
// The fatal error box: a small X11 window of its own connection with the
// message and an OK button. It blocks the calling thread until the user presses
// OK (or Enter, Escape, Space) or closes it. Any thread; nothing is shown when no
// display can be opened.
#include <string>
#include <vector>

#include "core/rect.h"

// The message's lines, broken at line feeds and between words so that none is
// longer than columns characters (a longer word is cut).
std::vector<std::string> wrapBoxText(const std::string& text, size_t columns);

struct FatalBoxLayout
{
    int width = 0;
    int height = 0;
    Rect button;   // the OK button
    int textX = 0; // left edge of the text
    int textTop = 0; // top of the first line
};

// The box for lines of text in a fixed font with these cell metrics.
FatalBoxLayout layoutFatalBox(const std::vector<std::string>& lines, int charWidth, int lineHeight);

// Shows the box (title and text are Latin-1); false when no display opened.
bool showFatalErrorBox(const std::string& title, const std::string& text);
