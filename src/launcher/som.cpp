/*
 * Plays one sound at a time through an OpenAL device, context, buffer and source that it opens for
 * each call. tocar builds them in that order after lerWave has found the samples, and liberar
 * takes down whatever exists in reverse. A null or zero member means that stage was not reached,
 * so liberar can run after a partial start or twice.
 */
#include "launcher/som.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "launcher/wave.h"

Som::~Som() { liberar(); }

bool Som::tocar(const uint8_t* imagem, size_t tamanho)
{
    liberar();
    const auto pcm = lerWave(imagem, tamanho);
    if (!pcm || pcm->tamanho > size_t(INT32_MAX))
        return false;
    ALCdevice* dispositivo = alcOpenDevice(nullptr);
    if (!dispositivo)
        return false;
    // Stored before the context exists, so that liberar closes the device if the next step fails.
    m_dispositivo = dispositivo;
    ALCcontext* contexto = alcCreateContext(dispositivo, nullptr);
    if (!contexto || !alcMakeContextCurrent(contexto)) {
        // m_contexto is not set yet, so liberar would miss this context.
        if (contexto)
            alcDestroyContext(contexto);
        liberar();
        return false;
    }
    m_contexto = contexto;

    const ALenum formato = pcm->canais == 1 ? (pcm->bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                            : (pcm->bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // Clears an older error, so the check after alSourcePlay speaks only for these calls.
    alGetError();
    alGenBuffers(1, &m_buffer);
    alBufferData(m_buffer, formato, pcm->dados, static_cast<ALsizei>(pcm->tamanho), pcm->taxa);
    alGenSources(1, &m_fonte);
    alSourcei(m_fonte, AL_BUFFER, static_cast<ALint>(m_buffer));
    alSourcePlay(m_fonte);
    if (alGetError() != AL_NO_ERROR) {
        liberar();
        return false;
    }
    return true;
}

bool Som::tocando() const
{
    if (!m_fonte)
        return false;
    ALint estado = 0;
    alGetSourcei(m_fonte, AL_SOURCE_STATE, &estado);
    return estado == AL_PLAYING;
}

void Som::parar()
{
    if (m_fonte)
        alSourceStop(m_fonte);
}

void Som::liberar()
{
    // The source goes first because OpenAL refuses to delete a buffer still attached to one.
    if (m_fonte) {
        alSourceStop(m_fonte);
        alDeleteSources(1, &m_fonte);
        m_fonte = 0;
    }
    if (m_buffer) {
        alDeleteBuffers(1, &m_buffer);
        m_buffer = 0;
    }
    if (m_contexto) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(m_contexto));
        m_contexto = nullptr;
    }
    if (m_dispositivo) {
        alcCloseDevice(static_cast<ALCdevice*>(m_dispositivo));
        m_dispositivo = nullptr;
    }
}
