/*
 * Runs the splash from start to finish and opens the client along the way. ambienteDoProcesso
 * gathers the process's paths and arguments, and executar uses them to open the log, take the
 * single-instance lock and load the animation. If the animation or window cannot be set up, the
 * client is opened at once without a splash. Otherwise the first frame, sound, animation, client
 * start and fade-out follow in that order.
 */
#include "launcher/zirevadi.h"

#include <cstdlib>

#include <unistd.h>

#include "launcher/animacao.h"
#include "launcher/caixadeerro.h"
#include "launcher/instancia.h"
#include "launcher/janelax11.h"
#include "launcher/registro.h"
#include "launcher/relogio.h"
#include "launcher/sequencia.h"
#include "launcher/som.h"
#include "launcher/tela.h"

namespace {
// The client of the run in progress, for the start on a lost display.
Cliente* s_cliente = nullptr;
// Does nothing outside a run, when s_cliente is null.
void abrirAoPerderATela()
{
    if (s_cliente)
        s_cliente->abrir();
}
} // namespace

Zirevadi::Zirevadi(Ambiente ambiente) : m_ambiente(std::move(ambiente)), m_caixa(mostrarCaixaDeErro)
{
    // The default window; usarTela must be called before executar to replace it.
    m_criarTela = [](int largura, int altura, const uint8_t* pixels, bool& pular) -> std::unique_ptr<Tela> {
        return JanelaX11::criar(largura, altura, pixels, pular);
    };
}

std::string Zirevadi::pastaDe(const std::string& executavel)
{
    // "/opt/jogo/zirevadi" gives "/opt/jogo"; a bare name gives an empty string.
    const size_t barra = executavel.find_last_of('/');
    return barra == std::string::npos ? std::string() : executavel.substr(0, barra);
}

Ambiente Zirevadi::ambienteDoProcesso(int argc, char** argv)
{
    Ambiente ambiente;
    char caminho[4096];
    // readlink writes no terminator, so the length n decides how much is taken; argv[0] serves
    // only when the link cannot be read.
    const ssize_t n = ::readlink("/proc/self/exe", caminho, sizeof(caminho) - 1);
    if (n > 0)
        ambiente.executavel.assign(caminho, static_cast<size_t>(n));
    else if (argc > 0)
        ambiente.executavel = argv[0];
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            ambiente.argumentos.emplace_back(argv[i]);
            ambiente.linhaDeComando += ' ';
        }
        // Arguments are joined by single spaces without quoting, so the text cannot be split back
        // reliably.
        ambiente.linhaDeComando += argv[i];
    }
    if (const char* home = std::getenv("HOME"))
        ambiente.home = home;
    ambiente.pastaDaTrava = InstanciaUnica::pastaPadrao();
    return ambiente;
}

int Zirevadi::executar()
{
    RelogioDoSistema relogioDoSistema;
    Relogio& relogio = m_relogio ? *m_relogio : relogioDoSistema;

    const std::string pasta = pastaDe(m_ambiente.executavel);
    const std::string nome = Cliente::nomeDoCliente(m_ambiente.argumentos);
    Registro registro;
    registro.abrir(pasta, m_ambiente.home);
    const std::string abridor = textoDoAbridor();
    registro.logf("inicio: %s | jogo: %s | aberto por: %s", m_ambiente.linhaDeComando.c_str(), nome.c_str(),
                  abridor.c_str());

    InstanciaUnica instancia;
    // Taken before the client object exists, so a second run leaves without opening another
    // client.
    if (!instancia.adquirir(m_ambiente.pastaDaTrava)) {
        registro.logf("ja havia uma zirevadi rodando; saindo");
        return 0;
    }

    Cliente cliente(pasta, nome, m_ambiente.executavel, registro, m_caixa);
    // Set before the callback is registered, so a lost display finds the client.
    s_cliente = &cliente;
    JanelaX11::aoPerderAConexao(abrirAoPerderATela);
    // Declared after cliente, so it is destroyed first and clears the pointer on every return
    // while the client still exists.
    struct Esquecer
    {
        ~Esquecer() { s_cliente = nullptr; }
    } esquecer;
    Animacao animacao;
    if (!animacao.carregar(pasta + "/zirevadi.dat")) {
        registro.logf("zirevadi.dat ausente ou invalido");
        cliente.abrir();
        return 0;
    }
    const auto& quadros = animacao.quadros();
    registro.logf("animacao: %dx%d, %d quadros", animacao.largura(), animacao.altura(),
                  static_cast<int>(quadros.size()));

    bool pular = false;
    if (!animacao.criarTela()) {
        cliente.abrir();
        return 0;
    }
    std::unique_ptr<Tela> tela = m_criarTela(animacao.largura(), animacao.altura(), animacao.pixels(), pular);
    if (!tela) {
        cliente.abrir();
        return 0;
    }

    // The first frame, shown before the window appears; then the sound.
    const bool ok0 = animacao.aplicar(quadros[0]);
    tela->mostrar(quadros[0].dx, quadros[0].dy, 255);
    tela->exibir();
    // Declared after animacao, so the player is destroyed before the object that supplied its
    // image.
    Som som;
    if (animacao.som())
        som.tocar(animacao.som(), animacao.tamanhoDoSom());

    // Read after the sound has started, so time spent opening the audio device does not make
    // frames due.
    const uint32_t inicio = relogio.milissegundos();
    const int quadro = sequencia::animar(animacao, *tela, relogio, pular, ok0, inicio);
    registro.logf("fim da animacao (quadro %d de %d)%s", quadro, static_cast<int>(quadros.size()),
                  pular ? ", pulada" : "");
    // Only a skip silences the sound here; an animation ended by a quit message lets it go on.
    if (pular)
        som.parar();

    // The client starts before the fade-out; a failure box holds the fade.
    cliente.abrir();
    sequencia::desvanecer(*tela, relogio, pular);
    // Leaving this function destroys som and cuts the sound off. An unskipped run therefore gives
    // it 300 ms more after the 14 fade steps of 25 ms, at least 650 ms in all with the system
    // clock.
    if (!pular && animacao.som())
        relogio.dormir(sequencia::EsperaDoSomMs);

    tela.reset();
    registro.logf("saida");
    return 0;
}
