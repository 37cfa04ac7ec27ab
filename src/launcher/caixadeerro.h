#pragma once
// The launcher's failure box: a small X11 window with the text and an OK button,
// waiting until it is closed. Without a display, or with VELMORA_NO_DIALOGS set,
// the title and the text go to stderr as one line instead.
#include <string>

void mostrarCaixaDeErro(const std::string& titulo, const std::string& texto);

// The stderr form: "title: text" with line breaks as spaces.
std::string linhaDeErro(const std::string& titulo, const std::string& texto);
