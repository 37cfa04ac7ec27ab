/*
 * Puts a pixel buffer owned by the caller on screen in an X11 window and turns X events into calls
 * to proc. criar opens the window and exibir maps it; mostrar then moves it and writes the canvas,
 * scaled by a constant alpha, into m_mistura. desenhar copies that buffer to the window, so an
 * Expose can repaint the last frame without recomputing it. The quit flag and the lost-connection
 * callback are shared by the whole process, because their handlers receive no window object.
 */
#include "launcher/janelax11.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include "launcher/mensagem.h"

namespace {

// A quit request from outside: SIGINT or SIGTERM while the splash shows.
volatile std::sig_atomic_t s_sair = 0;
// A signal handler may do very little, so this only stores the flag; bombearMensagens acts on it
// at its next call.
void pedirSaida(int) { s_sair = 1; }

// Errors of requests the window can do without (focus, properties) are ignored;
// Xlib's own handler would end the process.
int ignorarErro(Display*, XErrorEvent*) { return 0; }

// A lost display would make Xlib end the process with 1 and no client started.
void (*s_aoPerderAConexao)() = nullptr;
// Xlib ends the process if this handler returns, so the callback has to do its work here. _Exit
// skips destructors, and with them any Xlib call on the dead connection.
int conexaoPerdida(Display*)
{
    if (s_aoPerderAConexao)
        s_aoPerderAConexao();
    std::_Exit(0);
}

} // namespace

void JanelaX11::aoPerderAConexao(void (*tarefa)()) { s_aoPerderAConexao = tarefa; }

void JanelaX11::centrar(int areaX, int areaY, int areaLargura, int areaAltura, int largura, int altura, int& x,
                        int& y)
{
    // An area 1920 wide starting at 0 puts a window 400 wide at 760. A window larger than the area
    // gets a position before the area's start.
    x = areaX + (areaLargura - largura) / 2;
    y = areaY + (areaAltura - altura) / 2;
}

JanelaX11::JanelaX11(int largura, int altura, const uint8_t* pixels, bool& pular)
    : m_largura(largura), m_altura(altura), m_pixels(pixels), m_pular(pular)
{
}

std::unique_ptr<JanelaX11> JanelaX11::criar(int largura, int altura, const uint8_t* pixels, bool& pular)
{
    // The constructor is private, out of reach of make_unique. If abrir fails halfway, the
    // destructor frees whatever was already created.
    std::unique_ptr<JanelaX11> janela(new JanelaX11(largura, altura, pixels, pular));
    if (!janela->abrir())
        return nullptr;
    return janela;
}

bool JanelaX11::abrir()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    // Both handlers apply to the whole process, not just to this connection.
    XSetErrorHandler(ignorarErro);
    XSetIOErrorHandler(conexaoPerdida);
    const int tela = DefaultScreen(m_display);
    const Window raiz = RootWindow(m_display, tela);

    // The work area the window manager publishes, else the whole screen.
    int areaX = 0, areaY = 0;
    int areaLargura = DisplayWidth(m_display, tela), areaAltura = DisplayHeight(m_display, tela);
    Atom tipo = None;
    int formato = 0;
    unsigned long quantos = 0, resto = 0;
    unsigned char* dados = nullptr;
    // The property holds x, y, width and height for each desktop; only the first four values are
    // requested, which are those of the first desktop.
    if (XGetWindowProperty(m_display, raiz, XInternAtom(m_display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &tipo, &formato, &quantos, &resto, &dados) == Success &&
        dados && formato == 32 && quantos >= 4) {
        // Xlib delivers format 32 data as an array of long, even where long has 64 bits, so it
        // must not be read as 32-bit integers.
        const long* area = reinterpret_cast<const long*>(dados);
        areaX = static_cast<int>(area[0]);
        areaY = static_cast<int>(area[1]);
        areaLargura = static_cast<int>(area[2]);
        areaAltura = static_cast<int>(area[3]);
    }
    // The data is released even when the checks above turned it down.
    if (dados)
        XFree(dados);
    centrar(areaX, areaY, areaLargura, areaAltura, m_largura, m_altura, m_baseX, m_baseY);
    m_x = m_baseX;
    m_y = m_baseY;

    XVisualInfo info{};
    Visual* visual = DefaultVisual(m_display, tela);
    int profundidade = DefaultDepth(m_display, tela);
    // Per-pixel alpha needs a 32-bit visual; where the screen has none, the default visual and
    // depth stay.
    if (XMatchVisualInfo(m_display, tela, 32, TrueColor, &info)) {
        visual = info.visual;
        profundidade = 32;
    }
    // A window whose visual or depth differs from the root's needs its own colormap and an
    // explicit border pixel, or the server refuses it with BadMatch.
    m_colormap = XCreateColormap(m_display, raiz, visual, AllocNone);
    XSetWindowAttributes atributos{};
    atributos.colormap = m_colormap;
    atributos.background_pixel = 0;
    atributos.border_pixel = 0;
    // Placed exactly where asked, undecorated and above others.
    atributos.override_redirect = True;
    atributos.event_mask = KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask;
    m_janela = XCreateWindow(m_display, raiz, m_x, m_y, static_cast<unsigned>(m_largura),
                             static_cast<unsigned>(m_altura), 0, profundidade, InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask, &atributos);
    XSync(m_display, False);
    if (!m_janela)
        return false;

    XStoreName(m_display, m_janela, "Brevant");
    XClassHint classe{};
    classe.res_name = const_cast<char*>("zirevadi");
    classe.res_class = const_cast<char*>("BrevantZirevadi");
    XSetClassHint(m_display, m_janela, &classe);
    Atom tipoSplash = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    XChangeProperty(m_display, m_janela, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&tipoSplash), 1);
    Atom estados[] = {XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False),
                      XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False)};
    XChangeProperty(m_display, m_janela, XInternAtom(m_display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(estados), 2);
    m_wmDelete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Atom protocolos[] = {m_wmDelete};
    XSetWMProtocols(m_display, m_janela, protocolos, 1);

    bool pularCursor = false;
    Mensagem cursor{Mensagem::Cursor, 0};
    // proc decides the pointer shape here too. It gets a throwaway flag, so this question cannot
    // touch the caller's skip flag.
    if (proc(cursor, pularCursor) == Resposta::CursorMao) {
        m_cursor = XCreateFontCursor(m_display, XC_hand2);
        XDefineCursor(m_display, m_janela, m_cursor);
    }

    m_gc = XCreateGC(m_display, m_janela, 0, nullptr);
    // Four bytes a pixel with no row padding: 300 x 200 takes 240000 bytes. The XImage points into
    // this buffer, so it must not be resized afterwards.
    m_mistura.resize(size_t(m_largura) * size_t(m_altura) * 4);
    XImage* imagem = XCreateImage(m_display, visual, static_cast<unsigned>(profundidade), ZPixmap, 0,
                                  reinterpret_cast<char*>(m_mistura.data()), static_cast<unsigned>(m_largura),
                                  static_cast<unsigned>(m_altura), 32, m_largura * 4);
    if (!imagem)
        return false;
    // The canvas bytes are blue, green, red, alpha: a 32-bit pixel in this
    // machine's order, which Xlib converts when the server's differs.
    imagem->byte_order = LSBFirst;
    m_imagem = imagem;

    // Installed last, so the signals keep their earlier handling if any step above fails.
    struct sigaction acao{};
    acao.sa_handler = pedirSaida;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGINT, &acao, nullptr);
    sigaction(SIGTERM, &acao, nullptr);
    return true;
}

JanelaX11::~JanelaX11()
{
    if (!m_display)
        return;
    // The resources go first, since freeing them needs the connection that XCloseDisplay ends.
    if (m_imagem) {
        auto* imagem = static_cast<XImage*>(m_imagem);
        imagem->data = nullptr; // the pixels belong to m_mistura
        XDestroyImage(imagem);
    }
    if (m_gc)
        XFreeGC(m_display, static_cast<GC>(m_gc));
    if (m_janela)
        XDestroyWindow(m_display, m_janela);
    if (m_cursor)
        XFreeCursor(m_display, m_cursor);
    if (m_colormap)
        XFreeColormap(m_display, m_colormap);
    XCloseDisplay(m_display);
}

void JanelaX11::desenhar()
{
    XPutImage(m_display, m_janela, static_cast<GC>(m_gc), static_cast<XImage*>(m_imagem), 0, 0, 0, 0,
              static_cast<unsigned>(m_largura), static_cast<unsigned>(m_altura));
}

void JanelaX11::mostrar(int dx, int dy, uint8_t alpha)
{
    // Offsets count from the centred base, not from the last position: dx = 5 twice leaves the
    // window at base + 5.
    const int x = m_baseX + dx;
    const int y = m_baseY + dy;
    // Frames that stay in place send no move request.
    if (x != m_x || y != m_y) {
        XMoveWindow(m_display, m_janela, x, y);
        m_x = x;
        m_y = y;
    }
    // Premultiplied pixels take the constant alpha in every channel.
    m_alpha = alpha;
    const size_t n = m_mistura.size();
    if (alpha == 255) {
        std::memcpy(m_mistura.data(), m_pixels, n);
    } else {
        // Adding 127 rounds to the nearest value: 100 at alpha 129 is (12900 + 127) / 255 = 51,
        // where plain division gives 50. Alpha is scaled like the colours, so no colour rises
        // above its pixel's alpha.
        for (size_t i = 0; i < n; ++i)
            m_mistura[i] = static_cast<uint8_t>((m_pixels[i] * alpha + 127) / 255);
    }
    desenhar();
    XFlush(m_display);
}

void JanelaX11::exibir()
{
    XMapRaised(m_display, m_janela);
    // The window has to be viewable before it can take the focus, so the map request is sent
    // through first.
    XSync(m_display, False);
    desenhar();
    // Window managers leave override-redirect windows alone, so the window must take the keyboard
    // focus itself for keys to arrive.
    XSetInputFocus(m_display, m_janela, RevertToParent, CurrentTime);
    XFlush(m_display);
}

bool JanelaX11::bombearMensagens()
{
    // The request is consumed: false is returned once, and a later call pumps events again.
    if (s_sair) {
        s_sair = 0;
        return false;
    }
    // XPending keeps this from blocking, as XNextEvent waits when the queue is empty.
    while (XPending(m_display) > 0) {
        XEvent evento;
        XNextEvent(m_display, &evento);
        // It starts as Outra, so an event that no case translates, such as a wheel button, reaches
        // proc without effect.
        Mensagem mensagem;
        switch (evento.type) {
        case KeyPress: {
            mensagem.tipo = Mensagem::Tecla;
            const KeySym simbolo = XLookupKeysym(&evento.xkey, 0);
            if (simbolo == XK_Return || simbolo == XK_KP_Enter)
                mensagem.tecla = 13;
            else if (simbolo == XK_Escape)
                mensagem.tecla = 27;
            else if (simbolo == XK_space)
                mensagem.tecla = 32;
            else
                mensagem.tecla = 0; // a key that does not skip
            break;
        }
        case ButtonPress:
            if (evento.xbutton.button == Button1)
                mensagem.tipo = Mensagem::BotaoEsquerdo;
            else if (evento.xbutton.button == Button3)
                mensagem.tipo = Mensagem::BotaoDireito;
            break;
        case ClientMessage:
            if (static_cast<unsigned long>(evento.xclient.data.l[0]) == m_wmDelete)
                mensagem.tipo = Mensagem::Fechar;
            break;
        case Expose:
            // count is the number of Expose events still to follow; one full redraw at the last of
            // them is enough.
            if (evento.xexpose.count == 0)
                desenhar();
            break;
        default:
            break;
        }
        proc(mensagem, m_pular);
    }
    return true;
}
