/*
 * Reports a failure in a window drawn with plain Xlib calls, or on stderr when that window is
 * switched off or no display opens. The window routine converts the text to the font's encoding,
 * splits it into lines, sizes the window from them and then runs its own event loop, so the caller
 * blocks until the box is dismissed. Nothing is kept between calls: each box opens and closes its
 * own display connection.
 */
#include "launcher/caixadeerro.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The core fonts speak Latin-1; the launcher's texts are UTF-8.
std::string latin1(const std::string& utf8)
{
    std::string saida;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            saida += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // Lead bytes C2 and C3 cover U+0080 to U+00FF, which is the upper half of Latin-1. For
            // C3 A7 the lead gives 0xC0 and the second byte 0x27, together 0xE7. The ++i consumes
            // the second byte.
            saida += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            // One question mark stands for the whole character: the loop skips its continuation
            // bytes (10xxxxxx), so a three-byte character does not become three marks.
            saida += '?';
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return saida;
}

std::vector<std::string> linhas(const std::string& texto)
{
    std::vector<std::string> resultado;
    size_t inicio = 0;
    for (;;) {
        const size_t fim = texto.find('\n', inicio);
        // On the last line fim is npos, and substr clamps the huge count to the end of the text.
        // An empty text yields one empty line, so the result is never empty.
        resultado.push_back(texto.substr(inicio, fim - inicio));
        if (fim == std::string::npos)
            return resultado;
        inicio = fim + 1;
    }
}

bool mostrarNaTela(const std::string& titulo, const std::string& texto)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int tela = DefaultScreen(display);
    XFontStruct* fonte = XLoadQueryFont(display, "fixed");
    // Without the font, 16 pixels a line and 7 a character stand in as estimates.
    const int alturaDaLinha = fonte ? fonte->ascent + fonte->descent + 4 : 16;
    std::vector<std::string> texto1 = linhas(latin1(texto));
    int largura = 240;
    for (const auto& linha : texto1) {
        const int w = fonte ? XTextWidth(fonte, linha.c_str(), static_cast<int>(linha.size())) : int(linha.size()) * 7;
        // The text is drawn at x = 20, so 40 leaves the same margin on the right.
        largura = std::max(largura, w + 40);
    }
    // The first baseline is at 30 and the button takes the bottom 50. Two lines of 16 give 30 + 32
    // + 50 = 112, with the button from 72 to 98.
    const int altura = 30 + alturaDaLinha * static_cast<int>(texto1.size()) + 50;
    const Window janela = XCreateSimpleWindow(display, RootWindow(display, tela),
                                              (DisplayWidth(display, tela) - largura) / 2,
                                              (DisplayHeight(display, tela) - altura) / 2, static_cast<unsigned>(largura),
                                              static_cast<unsigned>(altura), 1, BlackPixel(display, tela),
                                              WhitePixel(display, tela));
    const std::string tituloLatin1 = latin1(titulo);
    XStoreName(display, janela, tituloLatin1.c_str());
    // Asking for this message lets a close click reach the loop as an event; otherwise the window
    // manager may cut the connection, which makes Xlib end the process.
    Atom fechar = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, janela, &fechar, 1);
    // Selected before the window is mapped, so that the first Expose, which draws the content, is
    // not missed.
    XSelectInput(display, janela, ExposureMask | ButtonPressMask | KeyPressMask);
    GC gc = XCreateGC(display, janela, 0, nullptr);
    if (fonte)
        XSetFont(display, gc, fonte->fid);
    XSetForeground(display, gc, BlackPixel(display, tela));
    XMapRaised(display, janela);

    const int botaoX = largura / 2 - 30, botaoY = altura - 40, botaoL = 60, botaoA = 26;
    for (bool fim = false; !fim;) {
        XEvent evento;
        XNextEvent(display, &evento);
        switch (evento.type) {
        // The server need not keep the window's content, so each Expose draws all of it again.
        case Expose: {
            // The text, then the button.
            int y = 30;
            for (const auto& linha : texto1) {
                XDrawString(display, janela, gc, 20, y, linha.c_str(), static_cast<int>(linha.size()));
                y += alturaDaLinha;
            }
            XDrawRectangle(display, janela, gc, botaoX, botaoY, botaoL, botaoA);
            XDrawString(display, janela, gc, botaoX + 23, botaoY + 17, "OK", 2);
            break;
        }
        case ButtonPress:
            fim = evento.xbutton.x >= botaoX && evento.xbutton.x <= botaoX + botaoL && evento.xbutton.y >= botaoY &&
                  evento.xbutton.y <= botaoY + botaoA;
            break;
        case KeyPress: {
            const KeySym simbolo = XLookupKeysym(&evento.xkey, 0);
            fim = simbolo == XK_Return || simbolo == XK_KP_Enter || simbolo == XK_Escape || simbolo == XK_space;
            break;
        }
        case ClientMessage:
            fim = static_cast<Atom>(evento.xclient.data.l[0]) == fechar;
            break;
        default:
            break;
        }
    }
    XFreeGC(display, gc);
    if (fonte)
        XFreeFont(display, fonte);
    XDestroyWindow(display, janela);
    XCloseDisplay(display);
    return true;
}

} // namespace

std::string linhaDeErro(const std::string& titulo, const std::string& texto)
{
    std::string linha = titulo + ": " + texto;
    for (char& c : linha) {
        if (c == '\n')
            c = ' ';
    }
    return linha;
}

void mostrarCaixaDeErro(const std::string& titulo, const std::string& texto)
{
    // The variable counts by being present, whatever its value, and is tested first so that no
    // display is opened when it is set.
    if (!std::getenv("VELMORA_NO_DIALOGS") && mostrarNaTela(titulo, texto))
        return;
    std::fprintf(stderr, "%s\n", linhaDeErro(titulo, texto).c_str());
    std::fflush(stderr);
}
