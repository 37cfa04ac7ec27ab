/*
 * Maps each window message to an answer and raises the caller's skip flag where the message asks
 * for it; the flag is never cleared here.
 */
#include "launcher/mensagem.h"

Resposta proc(const Mensagem& mensagem, bool& pular)
{
    switch (mensagem.tipo) {
    case Mensagem::Cursor:
        return Resposta::CursorMao;
    case Mensagem::Tecla:
        if (mensagem.tecla == 13 || mensagem.tecla == 27 || mensagem.tecla == 32)
            pular = true;
        return Resposta::Tratada;
    case Mensagem::Fechar:
    case Mensagem::BotaoEsquerdo:
    case Mensagem::BotaoDireito:
        pular = true;
        return Resposta::Tratada;
    case Mensagem::Outra:
        break;
    }
    return Resposta::Padrao;
}
