/*
 * Wraps one OpenAL source and mirrors its settings in members. Calls that touch OpenAL first ask
 * getSourceId, which gives 0 for a source that was never made or belongs to an older generation;
 * setters then still update the mirrored value, where there is one. Fades are not driven by
 * OpenAL: setFading records a start time and a target, and update must be called repeatedly to
 * move the gain. Error checks clear the pending OpenAL error first, so that an earlier failure is
 * not taken for their own.
 */
#include "sound/soundsource.h"

#include <AL/efx.h>

#include <algorithm>

#include "core/logger.h"
#include "sound/soundeffect.h"
#include "sound/soundutils.h"

SoundSource::SoundSource()
{
    m_generation = soundObjectGeneration();
    alGetError();
    alGenSources(1, &m_sourceId);
    if (alGetError() != AL_NO_ERROR) {
        m_sourceId = 0;
        return;
    }
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128.0f);
}

// The buffer is detached before m_buffer is released, because OpenAL refuses to delete a buffer
// that is still attached to a source.
SoundSource::~SoundSource()
{
    removeEffect();
    if (getSourceId() != 0) {
        alSourceStop(m_sourceId);
        alSourcei(m_sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &m_sourceId);
        m_sourceId = 0;
    }
    m_buffer.reset();
}

void SoundSource::play()
{
    if (getSourceId() != 0)
        alSourcePlay(m_sourceId);
}

// Stopping a source with a whole-file buffer also gives the buffer up, so setBuffer is needed
// before it can be heard again.
void SoundSource::stop()
{
    if (getSourceId() == 0)
        return;
    alSourceStop(m_sourceId);
    if (m_buffer) {
        alSourcei(m_sourceId, AL_BUFFER, 0);
        m_buffer.reset();
    }
}

bool SoundSource::isBuffering()
{
    if (getSourceId() == 0)
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    return state != AL_STOPPED;
}

bool SoundSource::isPlaying()
{
    return isBuffering();
}

void SoundSource::setLooping(bool looping)
{
    if (getSourceId() != 0)
        alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    m_looping = looping;
}

void SoundSource::setRelative(bool relative)
{
    if (getSourceId() != 0)
        alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    m_relative = relative;
}

void SoundSource::setReferenceDistance(float distance)
{
    if (getSourceId() != 0)
        alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

void SoundSource::setGain(float gain)
{
    if (getSourceId() != 0)
        alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    if (getSourceId() != 0)
        alSourcef(m_sourceId, AL_PITCH, pitch);
    m_pitch = pitch;
}

void SoundSource::setPosition(const TPoint<int>& position)
{
    if (getSourceId() != 0)
        alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
    m_position = position;
}

void SoundSource::setVelocity(const TPoint<int>& velocity)
{
    if (getSourceId() != 0)
        alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
    m_velocity = velocity;
}

void SoundSource::setRolloff(float rolloff)
{
    if (getSourceId() != 0)
        alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, rolloff);
}

float SoundSource::nowSeconds()
{
    return static_cast<float>(soundMillis()) * 0.001f;
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    const float now = nowSeconds();
    if (m_fadeState != NoFading) {
        // A fade replacing a running one starts from the same loudness.
        const float progress = m_fadeTime > 0.0f ? std::clamp((now - m_fadeStartTime) / m_fadeTime, 0.0f, 1.0f) : 1.0f;
        if (m_fadeState == FadingOn)
            m_fadeStartTime = now - (1.0f - progress) * fadeTime;
        else
            m_fadeStartTime = now - progress * fadeTime;
    } else {
        m_fadeStartTime = now;
    }
    m_fadeGain = m_gain;
    m_fadeTime = fadeTime;
    m_fadeState = state;
    // Silenced at once, so that nothing is heard at full gain before the first update.
    if (state == FadingOn)
        setGain(0.0f);
}

// Gain moves linearly with elapsed time. Fading off from 0.8 over 2 seconds gives 1.5 / 2 * 0.8 =
// 0.6 after half a second. A fade time of 0 takes the else branch at once, so there is no division
// by zero.
void SoundSource::updateFade()
{
    if (m_fadeState == NoFading)
        return;
    const float elapsed = nowSeconds() - m_fadeStartTime;
    if (m_fadeState == FadingOn) {
        if (elapsed < m_fadeTime) {
            setGain(elapsed / m_fadeTime * m_fadeGain);
        } else {
            // The fade-in ends at the gain it was started from, whatever step the
            // last poll fell on.
            m_fadeState = NoFading;
            setGain(m_fadeGain);
        }
    } else if (m_fadeState == FadingOff) {
        if (elapsed < m_fadeTime) {
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
        } else {
            m_fadeState = NoFading;
            // The gain from before the fade is put back, so a later play is not left silent.
            setGain(m_fadeGain);
            stop();
        }
    }
}

void SoundSource::update()
{
    updateFade();
}

// OpenAL rejects a buffer change on a playing or paused source, so stop it first. A null buffer
// detaches the current one.
void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    m_buffer = buffer;
    if (getSourceId() != 0)
        alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : 0);
}

void SoundSource::setEffect(SoundEffectPtr effect)
{
    if (!effect || getSourceId() == 0)
        return;
    m_effectSlot = effect->getEffectSlot();
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Failed to set effect on source: {}", alErrorText(error));
}

void SoundSource::removeEffect()
{
    if (m_effectSlot == 0)
        return;
    // Cleared before the generation check, so the slot is forgotten even when the source no longer
    // exists.
    m_effectSlot = 0;
    if (getSourceId() == 0)
        return;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Failed to remove effect on source: {}", alErrorText(error));
}

ALuint SoundSource::getSourceId() const
{
    return m_generation == soundObjectGeneration() ? m_sourceId : 0;
}
