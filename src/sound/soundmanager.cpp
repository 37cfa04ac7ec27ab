#include "sound/soundmanager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "core/clock.h"
#include "core/logger.h"

SoundManager g_sounds;

namespace {
std::string deviceErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "";
}
} // namespace

void SoundManager::init()
{
    if (!m_deviceName.empty()) {
        m_device = alcOpenDevice(m_deviceName.c_str());
        if (!m_device) {
            g_logger.warning("Unable to open audio device '{}', falling back to default", m_deviceName);
            m_deviceName.clear();
        }
    }
    if (!m_device)
        m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error("Unable to open audio device");
        return;
    }

    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", deviceErrorText(m_device));
        alcCloseDevice(m_device);
        m_device = nullptr;
        return;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error("unable to make context current: {}", deviceErrorText(m_device));
}

void SoundManager::poll()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastPoll < PollInterval)
        return;
    m_lastPoll = now;
    if (!m_context)
        return;
    makeContextCurrent();
    // Sources, streams and channels join this pass as they are built.
    alcProcessContext(m_context);
}

void SoundManager::terminate()
{
    makeContextCurrent();
    m_soundPathPrefix.clear();
    m_soundPathVersion = -1;
    m_audioEnabled = false;
    alcMakeContextCurrent(nullptr);
    if (m_context) {
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

bool SoundManager::isAudioEnabled() const { return m_device && m_context && m_audioEnabled; }

void SoundManager::makeContextCurrent()
{
    if (m_context)
        alcMakeContextCurrent(m_context);
}
