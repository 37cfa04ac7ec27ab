#pragma once
// The splash window on X11: borderless, above other windows, kept out of task
// lists, with a 32-bit ARGB visual so that the canvas's premultiplied per-pixel
// alpha shows through a compositing manager (without one the transparent parts are
// black). Centred on the work area of the screen. Events become the window
// messages of proc; SIGINT and SIGTERM become the quit message.
#include <cstdint>
#include <memory>
#include <vector>

#include "launcher/tela.h"

struct _XDisplay;

class JanelaX11 : public Tela
{
public:
    // The window for a canvas of largura x altura pixels that the caller keeps
    // alive; null when no display opens or the window cannot be made.
    static std::unique_ptr<JanelaX11> criar(int largura, int altura, const uint8_t* pixels, bool& pular);
    ~JanelaX11() override;

    // What runs when the connection to the display is lost while the splash shows
    // (the launcher then ends with 0): the client start.
    static void aoPerderAConexao(void (*tarefa)());

    // The base position for a work area: centred, divisions truncating toward zero.
    static void centrar(int areaX, int areaY, int areaLargura, int areaAltura, int largura, int altura, int& x,
                        int& y);

    void mostrar(int dx, int dy, uint8_t alpha) override;
    void exibir() override;
    bool bombearMensagens() override;

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }
    unsigned long janela() const { return m_janela; }

private:
    JanelaX11(int largura, int altura, const uint8_t* pixels, bool& pular);
    bool abrir();
    void desenhar();

    _XDisplay* m_display = nullptr;
    unsigned long m_janela = 0;
    unsigned long m_colormap = 0;
    unsigned long m_cursor = 0;
    unsigned long m_wmDelete = 0;
    void* m_gc = nullptr;
    void* m_imagem = nullptr;
    int m_largura;
    int m_altura;
    const uint8_t* m_pixels;
    bool& m_pular;
    std::vector<uint8_t> m_mistura; // the canvas times a constant alpha
    int m_baseX = 0;
    int m_baseY = 0;
    int m_x = 0;
    int m_y = 0;
    uint8_t m_alpha = 255;
};
