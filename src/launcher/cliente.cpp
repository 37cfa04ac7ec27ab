/*
 * Picks a program file in a folder and spawns it, at most once per object. abrir resolves the
 * path, refuses the launcher's own executable, spawns, and then either keeps the pid or reports
 * the failure to the log and the box callback.
 */
#include "launcher/cliente.h"

#include <strings.h>

#include <spawn.h>
#include <sys/stat.h>

#include "launcher/registro.h"

extern char** environ;

namespace {
// stat follows links, so a link to a file counts and a dangling one does not.
bool ehArquivo(const std::string& caminho)
{
    struct stat info{};
    return ::stat(caminho.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}
} // namespace

std::string Cliente::nomeDoCliente(const std::vector<std::string>& argumentos)
{
    if (argumentos.empty())
        return Padrao;
    const std::string& nome = argumentos.front();
    if (nome.find_first_of("\\/:") != std::string::npos)
        return Padrao;
    return nome;
}

std::string Cliente::caminhoEscolhido(const std::string& pasta, const std::string& nome)
{
    std::string caminho = pasta + "/" + nome;
    // An empty name makes the path "pasta/", a directory, so it falls through to the default name.
    if (ehArquivo(caminho))
        return caminho;
    caminho = pasta + "/" + Padrao;
    if (ehArquivo(caminho))
        return caminho;
    return pasta + "/" + Reserva;
}

bool Cliente::ehOProprio(const std::string& caminho, const std::string& executavel)
{
    if (::strcasecmp(caminho.c_str(), executavel.c_str()) == 0)
        return true;
    struct stat a{}, b{};
    // Device and inode together identify a file, which catches hard links and symbolic links.
    return ::stat(caminho.c_str(), &a) == 0 && ::stat(executavel.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

Cliente::Cliente(std::string pasta, std::string nome, std::string executavel, Registro& registro, CaixaDeErro caixa)
    : m_pasta(std::move(pasta)), m_nome(std::move(nome)), m_executavel(std::move(executavel)), m_registro(registro),
      m_caixa(std::move(caixa))
{
}

void Cliente::abrir()
{
    if (m_aberto)
        return;
    // Set before the attempt, so a refused or failed start also counts and is not tried again.
    m_aberto = true;

    const std::string caminho = caminhoEscolhido(m_pasta, m_nome);
    if (ehOProprio(caminho, m_executavel)) {
        m_registro.logf("o jogo apontado e a propria zirevadi (%s); nada a abrir", caminho.c_str());
        return;
    }
    m_registro.logf("abrindo o jogo: %s", caminho.c_str());

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // The folder change happens in the child; the launcher's own working folder stays as it was.
    posix_spawn_file_actions_addchdir_np(&acoes, m_pasta.c_str());
    // Nothing of the launcher's (its lock, its log, its display connection) is
    // handed on.
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
    std::string programa = caminho;
    char* argv[] = {programa.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, and pid is only
    // meaningful when it returns 0.
    const int erro = ::posix_spawn(&pid, caminho.c_str(), &acoes, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acoes);

    if (erro == 0) {
        m_pid = pid;
        m_registro.logf("jogo aberto (pid %lu)", static_cast<unsigned long>(pid));
        return;
    }
    m_registro.logf("falha ao abrir o jogo: erro %lu", static_cast<unsigned long>(erro));
    // An empty std::function would throw when called.
    if (m_caixa)
        m_caixa("Brevant", "Não foi possível abrir o jogo:\n" + caminho);
}
