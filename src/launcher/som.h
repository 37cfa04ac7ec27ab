#pragma once
// Plays a WAVE image from memory once, in the background, through OpenAL; the image
// must outlive the player. An unusable image or a missing audio device plays
// nothing and is no error.
#include <cstddef>
#include <cstdint>

class Som
{
public:
    Som() = default;
    ~Som();
    Som(const Som&) = delete;
    Som& operator=(const Som&) = delete;

    // Starts playing; false when nothing plays.
    bool tocar(const uint8_t* imagem, size_t tamanho);
    // Stops at once; nothing when not playing.
    void parar();
    bool tocando() const;

private:
    void liberar();

    void* m_dispositivo = nullptr;
    void* m_contexto = nullptr;
    unsigned int m_buffer = 0;
    unsigned int m_fonte = 0;
};
