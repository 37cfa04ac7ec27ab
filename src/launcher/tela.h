#pragma once
// Where the splash is shown: presents the canvas at an offset from the window's
// base position with a constant alpha, and takes the waiting window messages.
#include <cstdint>

class Tela
{
public:
    virtual ~Tela() = default;
    // mostrar: the canvas at base + (dx, dy), blended with the constant alpha over
    // its per-pixel alpha.
    virtual void mostrar(int dx, int dy, uint8_t alpha) = 0;
    // Shows the window without taking the focus, then brings it to the front.
    virtual void exibir() = 0;
    // Takes and dispatches every waiting message; false when a quit message came
    // (it is consumed, not dispatched, and the messages after it stay waiting).
    virtual bool bombearMensagens() = 0;
};
