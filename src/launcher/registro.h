#pragma once
// The launcher's debug log: off unless the marker file "zirevadi-debug.txt" lies
// beside the launcher and a home folder is known; then lines are appended to
// "$HOME/Desktop/brevant-zirevadi.log", each starting with the local time
// "hh:mm:ss.mmm " and flushed at once. Texts are UTF-8.
#include <cstdio>
#include <string>

class Registro
{
public:
    static constexpr const char* Marcador = "zirevadi-debug.txt";

    Registro() = default;
    ~Registro();
    Registro(const Registro&) = delete;
    Registro& operator=(const Registro&) = delete;

    // The log file for a launcher in pasta with that home folder ("" when there is
    // none): opened only when the marker exists there as a file; a file that cannot
    // be opened leaves the log off.
    void abrir(const std::string& pasta, const std::string& home);
    bool ativo() const { return m_arquivo != nullptr; }

    // One line, printf-style.
    void logf(const char* formato, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* m_arquivo = nullptr;
};

// Who started this process: the parent's executable name and id as
// "name (pid N)", "? (pid N)" when the parent is not found, "? (pid 0)" without a
// parent, and "?" when the process list cannot be read.
std::string textoDoAbridor(const std::string& proc = "/proc");
