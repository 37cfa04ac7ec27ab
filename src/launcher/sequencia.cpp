/*
 * Turns elapsed clock time into frame numbers, then fades the picture out in fixed steps. animar
 * applies the frames that have come due, shows the last one and sleeps, so a slow turn catches up
 * without drawing each frame. The fade takes its step count and alphas from the two small
 * functions before it.
 */
#include "launcher/sequencia.h"

#include <algorithm>
#include <vector>

#include "launcher/animacao.h"
#include "launcher/relogio.h"
#include "launcher/tela.h"

namespace sequencia {

int animar(Animacao& animacao, Tela& tela, Relogio& relogio, const bool& pular, bool ok0, uint32_t inicio)
{
    if (!ok0)
        return 1;
    const std::vector<Quadro>& quadros = animacao.quadros();
    const int total = static_cast<int>(quadros.size());
    int ultimo = 0;
    for (;;) {
        // pular is a reference, so a change made during one turn ends the loop at the next.
        if (pular)
            return ultimo + 1;
        if (ultimo + 1 >= total)
            return total;
        if (!tela.bombearMensagens())
            return ultimo + 1;
        // An unsigned difference: the tick count may wrap around meanwhile.
        const uint32_t decorrido = relogio.milissegundos() - inicio;
        // The product is taken in 64 bits so it cannot overflow: at 25 fps, 100 ms gives 2500 /
        // 1000, frame 2.
        const int devido = static_cast<int>(
            std::min<uint64_t>(uint64_t(decorrido) * uint64_t(animacao.fps()) / 1000u, uint64_t(total - 1)));
        if (ultimo < devido) {
            int i = ultimo + 1;
            bool falhou = false;
            for (; i <= devido; ++i) {
                if (!animacao.aplicar(quadros[size_t(i)])) {
                    falhou = true;
                    break;
                }
            }
            // A failing frame counts as reached: when frame 3 fails, its offset is shown and 4 is
            // returned.
            const int aplicado = falhou ? i : devido;
            tela.mostrar(quadros[size_t(aplicado)].dx, quadros[size_t(aplicado)].dy, 255);
            relogio.dormir(PassoMs);
            if (falhou)
                return aplicado + 1;
            ultimo = aplicado;
        } else {
            relogio.dormir(PassoMs);
        }
    }
}

int passosDoDesvanecimento(bool pulada) { return pulada ? 8 : 14; }

uint8_t alphaDoPasso(int passo, bool pulada)
{
    const int n = passosDoDesvanecimento(pulada);
    // With 14 steps, step 0 gives 3315 / 14 = 236 and step 13 gives 0.
    const int nivel = 255 * (n - 1 - passo);
    return static_cast<uint8_t>(std::max(nivel, 0) / n);
}

void desvanecer(Tela& tela, Relogio& relogio, bool pulada)
{
    const int n = passosDoDesvanecimento(pulada);
    for (int passo = 0; passo < n; ++passo) {
        // A quit message only ends this draining.
        tela.bombearMensagens();
        tela.mostrar(0, 0, alphaDoPasso(passo, pulada));
        relogio.dormir(PassoDoDesvanecimentoMs);
    }
}

} // namespace sequencia
