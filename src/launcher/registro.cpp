/*
 * Keeps an optional log with timestamps and finds out which process started this one. Until abrir
 * succeeds m_arquivo is null and logf returns at once, so callers need not check first.
 * textoDoAbridor does not use the log: it reads the parent's id from this process's stat line,
 * then looks up that parent's name.
 */
#include "launcher/registro.h"

#include <cstdarg>
#include <ctime>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

Registro::~Registro()
{
    if (m_arquivo)
        std::fclose(m_arquivo);
}

void Registro::abrir(const std::string& pasta, const std::string& home)
{
    struct stat info{};
    if (::stat((pasta + "/" + Marcador).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return;
    if (home.empty())
        return;
    // Text mode, appending; not handed to the client the launcher starts.
    m_arquivo = std::fopen((home + "/Desktop/brevant-zirevadi.log").c_str(), "ae");
}

void Registro::logf(const char* formato, ...)
{
    if (!m_arquivo)
        return;
    struct timeval agora{};
    ::gettimeofday(&agora, nullptr);
    struct tm local{};
    ::localtime_r(&agora.tv_sec, &local);
    // Microseconds are cut down to milliseconds: 45678 prints as 045.
    std::fprintf(m_arquivo, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(agora.tv_usec / 1000));
    va_list argumentos;
    va_start(argumentos, formato);
    std::vfprintf(m_arquivo, formato, argumentos);
    va_end(argumentos);
    std::fputc('\n', m_arquivo);
    // Each line is pushed out at once, so it survives if the process ends abruptly.
    std::fflush(m_arquivo);
}

std::string textoDoAbridor(const std::string& proc)
{
    // The fourth field of the process's stat line, after the name in parentheses
    // (which may itself hold spaces and parentheses).
    std::ifstream stat(proc + "/self/stat");
    std::string linha;
    if (!stat || !std::getline(stat, linha))
        return "?";
    // Searching from the end passes any parenthesis inside the name: "42 (a) b) S 7" leaves " S
    // 7", so the state is S and the parent 7.
    const size_t fecha = linha.rfind(')');
    unsigned long pai = 0;
    if (fecha != std::string::npos) {
        std::istringstream resto(linha.substr(fecha + 1));
        std::string estado;
        resto >> estado >> pai;
        if (!resto)
            pai = 0;
    }
    std::string nome = "?";
    if (pai != 0) {
        const std::string pasta = proc + "/" + std::to_string(pai);
        char alvo[4096];
        // readlink writes no terminator, so the string below is built from the returned length.
        const ssize_t n = ::readlink((pasta + "/exe").c_str(), alvo, sizeof(alvo) - 1);
        if (n > 0) {
            std::string caminho(alvo, static_cast<size_t>(n));
            const std::string apagado = " (deleted)";
            // Linux adds this suffix when the running executable's file has been removed; it is
            // cut so that only the name remains.
            if (caminho.size() > apagado.size() && caminho.compare(caminho.size() - apagado.size(), apagado.size(), apagado) == 0)
                caminho.resize(caminho.size() - apagado.size());
            // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
            nome = caminho.substr(caminho.find_last_of('/') + 1);
        } else {
            // Another user's process: its short name is still readable.
            std::ifstream comm(pasta + "/comm");
            std::string curto;
            if (comm && std::getline(comm, curto) && !curto.empty())
                nome = curto;
        }
    }
    return nome + " (pid " + std::to_string(pai) + ")";
}
