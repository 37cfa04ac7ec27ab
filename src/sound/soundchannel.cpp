/*
 * Plays one current sound at a time and cycles through a shuffled playlist. Both play and the
 * repeated update start sounds through g_sounds, and only while a device exists, audio is switched
 * on and the channel is enabled. The current source decides when the playlist moves on: update
 * waits until it has finished.
 */
#include "sound/soundchannel.h"

#include <algorithm>
#include <random>

#include "sound/soundmanager.h"

SoundChannel::~SoundChannel()
{
    // The manager's sources may still hold the sound: it is released, not stopped.
    m_currentSource.reset();
    m_queue.clear();
}

SoundSourcePtr SoundChannel::play(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    if (!g_sounds.hasDeviceAndContext() || !g_sounds.isAudioSwitchOn() || !m_enabled)
        return nullptr;
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
    // The two gains multiply: 0.5 asked on a channel at 0.8 plays at 0.4.
    m_currentSource = g_sounds.play(fileName, fadeTime, gain * m_gain, pitch);
    if (m_currentSource)
        m_currentSource->setChannel(static_cast<uint8_t>(m_id));
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    // Emptied first, or the next update would start another queued file.
    m_queue.clear();
    if (m_currentSource && fadeTime > 0.0f) {
        // The fading source stays current, so update still sees the channel as busy until it stops
        // playing.
        m_currentSource->setFading(SoundSource::FadingOff, fadeTime);
        g_sounds.stopChannelSources(m_id, m_currentSource);
        return;
    }
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
    g_sounds.stopChannelSources(m_id, nullptr);
}

void SoundChannel::enqueue(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    // A gain of 0 means full volume here, not silence.
    if (gain == 0.0f)
        gain = 1.0f;
    m_queue.push_back({g_sounds.resolveSoundFile(fileName), fadeTime, gain, pitch});
    std::random_device device;
    std::mt19937 random(device());
    std::shuffle(m_queue.begin(), m_queue.end(), random);
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();
    if (m_currentSource || m_queue.empty() || !g_sounds.hasDeviceAndContext() || !g_sounds.isAudioSwitchOn() ||
        !m_enabled)
        return;
    // Copied because pop_front destroys the element. The entry goes to the back before it plays,
    // so A, B, C becomes B, C, A, and a file that does not start cannot block the others.
    const QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.path, entry.fadeTime, entry.gain, entry.pitch);
}

void SoundChannel::setEnabled(bool enable)
{
    if (enable == m_enabled)
        return;
    if (enable) {
        // Set before update, which does nothing on a disabled channel.
        m_enabled = true;
        update();
        return;
    }
    // The queue is kept, so enabling the channel again resumes the playlist.
    m_enabled = false;
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
    g_sounds.stopChannelSources(m_id, nullptr);
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}

std::deque<std::string> SoundChannel::getQueuedFiles() const
{
    std::deque<std::string> files;
    for (const auto& entry : m_queue)
        files.push_back(entry.path);
    return files;
}
