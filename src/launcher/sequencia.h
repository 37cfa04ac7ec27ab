#pragma once
// The splash's timing: the animation loop that applies every due frame and shows
// the last of each batch, and the fade-out. The clock and the screen are handed in,
// so tests drive both.
#include <cstdint>

class Animacao;
class Relogio;
class Tela;

namespace sequencia {

constexpr int PassoMs = 4;
constexpr int PassoDoDesvanecimentoMs = 25;
constexpr int EsperaDoSomMs = 300;

// The loop after frame 0 was applied (ok0) and shown, from the clock reading
// inicio. Answers the frame number the animation ended at: the frame count when it
// ran to the end, else one past the last frame applied (1 when frame 0 failed).
int animar(Animacao& animacao, Tela& tela, Relogio& relogio, const bool& pular, bool ok0, uint32_t inicio);

// The alphas of the fade-out: 8 steps when skipped, 14 otherwise, down to 0.
int passosDoDesvanecimento(bool pulada);
uint8_t alphaDoPasso(int passo, bool pulada);
// The fade-out at the base position: each step takes the waiting messages, shows
// the canvas with the step's alpha and sleeps 25 ms.
void desvanecer(Tela& tela, Relogio& relogio, bool pulada);

} // namespace sequencia
