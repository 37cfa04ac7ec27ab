#pragma once
// One run of the launcher: single instance, the animation file, the splash window
// with its animation, sound and fade-out, and the client start. Every path ends
// with 0. The window, the clock and the failure box can be replaced (tests); by
// default they are the X11 window, the system clock and the failure box.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/cliente.h"

class Relogio;
class Tela;

struct Ambiente
{
    std::string executavel;              // the launcher's own path
    std::vector<std::string> argumentos; // the arguments after the program name
    std::string linhaDeComando;          // the whole command line, for the log
    std::string home;                    // the home folder; "" when unknown
    std::string pastaDaTrava;            // the folder of the single-instance lock
};

class Zirevadi
{
public:
    using CriarTela = std::function<std::unique_ptr<Tela>(int largura, int altura, const uint8_t* pixels, bool& pular)>;

    explicit Zirevadi(Ambiente ambiente);

    // Replacements for tests.
    void usarTela(CriarTela criar) { m_criarTela = std::move(criar); }
    void usarRelogio(Relogio* relogio) { m_relogio = relogio; }
    void usarCaixaDeErro(Cliente::CaixaDeErro caixa) { m_caixa = std::move(caixa); }

    // wWinMain's work; answers 0.
    int executar();

    // The launcher's folder for its own path: up to, not including, the last slash.
    static std::string pastaDe(const std::string& executavel);
    // The environment of this process.
    static Ambiente ambienteDoProcesso(int argc, char** argv);

private:
    Ambiente m_ambiente;
    CriarTela m_criarTela;
    Relogio* m_relogio = nullptr;
    Cliente::CaixaDeErro m_caixa;
};
