#pragma once
// Choosing and starting the client from the launcher's folder, at most once per
// run. The client's file name comes from the first argument; a missing one, or one
// with a folder part (a backslash, a slash or a colon), becomes "Brevant". A name
// that is not a file in the folder falls back to "Brevant", then to
// "DirectX-Brevant", which is tried even when missing. The launcher never starts
// itself. The client starts from an argument vector (its path, nothing else), never
// through a shell, in the launcher's folder, with no handle of the launcher's, and
// is not waited for.
#include <functional>
#include <string>
#include <vector>

class Registro;

class Cliente
{
public:
    static constexpr const char* Padrao = "Brevant";
    static constexpr const char* Reserva = "DirectX-Brevant";

    // The client's file name from the launcher's arguments (argv without argv[0]).
    static std::string nomeDoCliente(const std::vector<std::string>& argumentos);
    // The path to start: pasta/nome with the two fallbacks.
    static std::string caminhoEscolhido(const std::string& pasta, const std::string& nome);
    // Whether the path names the launcher itself: equal without regard to letter
    // case, or the same file through another name.
    static bool ehOProprio(const std::string& caminho, const std::string& executavel);

    // What a failed start shows: title and text (the text holds a line break).
    using CaixaDeErro = std::function<void(const std::string& titulo, const std::string& texto)>;

    Cliente(std::string pasta, std::string nome, std::string executavel, Registro& registro, CaixaDeErro caixa);

    // abrirCliente: chooses and starts the client; does nothing from the second call on.
    void abrir();
    bool jaAberto() const { return m_aberto; }
    // The id of the started client; -1 when none started.
    int pid() const { return m_pid; }

private:
    std::string m_pasta;
    std::string m_nome;
    std::string m_executavel;
    Registro& m_registro;
    CaixaDeErro m_caixa;
    bool m_aberto = false;
    int m_pid = -1;
};
