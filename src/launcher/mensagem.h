#pragma once
// The messages of the splash window, as the window system's events arrive
// translated, and the window procedure that handles them: Enter, Escape and Space,
// a close request and the left or right button ask to skip the animation; the
// cursor over the window is the hand.
#include <cstdint>

struct Mensagem
{
    enum Tipo : uint8_t {
        Cursor,        // the pointer asks for its shape
        Tecla,         // key down, with its virtual-key code
        Fechar,        // close request
        BotaoEsquerdo, // left button down
        BotaoDireito,  // right button down
        Outra,
    };
    Tipo tipo = Outra;
    int tecla = 0;
};

// What proc answers besides setting the skip flag.
enum class Resposta : uint8_t {
    Tratada,     // handled, no default processing
    CursorMao,   // handled: show the hand cursor
    Padrao,      // default processing
};

// proc: the window procedure.
Resposta proc(const Mensagem& mensagem, bool& pular);
