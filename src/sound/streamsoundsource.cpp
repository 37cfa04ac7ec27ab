#include "sound/streamsoundsource.h"

#include <algorithm>
#include <vector>

#include "core/logger.h"
#include "sound/soundutils.h"

namespace {
// One scratch area for every stream's refills; only the logic thread refills.
std::vector<char>& scratchArea()
{
    static std::vector<char> area(StreamSoundSource::StreamFragmentSize);
    return area;
}
} // namespace

StreamSoundSource::StreamSoundSource()
{
    m_kind = Streaming;
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    StreamSoundSource::stop();
    for (auto& buffer : m_buffers)
        buffer.reset();
    m_soundFile.reset();
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_soundFile) {
        m_waitingFile = true;
        return;
    }
    startStreaming();
}

void StreamSoundSource::startStreaming()
{
    if (m_eof) {
        m_soundFile->rewind();
        m_eof = false;
        m_dry = false;
    }
    if (getSourceId() == 0) {
        // Without a device nothing can play: the stream ends at once.
        m_playing = false;
        return;
    }
    // Buffers still queued stay: only the free ones are filled, after them (a queued
    // buffer cannot take new data).
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_bufferQueued[i])
            continue;
        if (!refillAndQueue(m_buffers[i]->getBufferId()))
            break;
    }
    alSourcePlay(m_sourceId);
}

void StreamSoundSource::attachFile(const SoundFilePtr& file)
{
    m_soundFile = file;
    if (!m_waitingFile)
        return;
    m_waitingFile = false;
    if (!m_playing)
        return;
    if (!m_soundFile) {
        m_waitingFile = true;
        return;
    }
    startStreaming();
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if (m_waitingFile)
        return;
    SoundSource::stop();
    if (getSourceId() == 0)
        return;
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i)
        unqueueOne();
}

ALuint StreamSoundSource::unqueueOne()
{
    ALuint buffer = 0;
    alGetError();
    alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    markQueued(buffer, false);
    return buffer;
}

void StreamSoundSource::markQueued(ALuint buffer, bool queued)
{
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i] && m_buffers[i]->getBufferId() == buffer && buffer != 0)
            m_bufferQueued[i] = queued;
    }
}

void StreamSoundSource::setLooping(bool looping)
{
    if (getSourceId() != 0)
        alSourcei(m_sourceId, AL_LOOPING, AL_FALSE);
    m_looping = looping;
    SoundSource::m_looping = looping;
}

void StreamSoundSource::update()
{
    if (m_waitingFile)
        return;
    updateFade();
    if (getSourceId() == 0) {
        m_playing = false;
        return;
    }

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        const ALuint buffer = unqueueOne();
        if (buffer == 0 || !refillAndQueue(buffer))
            break;
    }

    ALint state = AL_STOPPED;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || !m_playing)
        return;

    if ((!m_looping || m_dry) && m_eof) {
        stop();
        return;
    }
    // Stopped with sound still to come: the refills came too late. A stopped source
    // counts every queued buffer as processed, so waiting for a later poll would only
    // decode the file away unheard: start again at once.
    g_logger.traceError("audio buffer underrun");
    play();
}

bool StreamSoundSource::rewindFile()
{
    return m_soundFile->rewind() == 0;
}

bool StreamSoundSource::refillAndQueue(ALuint buffer)
{
    if (m_waitingFile || !m_soundFile || getSourceId() == 0)
        return false;
    const ALenum format = m_soundFile->sampleFormat();
    std::vector<char>& area = scratchArea();
    int32_t bytesRead = std::max(0, m_soundFile->read(area.data(), StreamFragmentSize));
    while (bytesRead < StreamFragmentSize) {
        if (!m_looping) {
            m_eof = true;
            break;
        }
        // A file that gives nothing right after a rewind would loop here for ever:
        // it ends like a file played out.
        const int32_t more =
            rewindFile() ? m_soundFile->read(area.data() + bytesRead, StreamFragmentSize - bytesRead) : 0;
        if (more <= 0) {
            m_eof = true;
            m_dry = true;
            break;
        }
        bytesRead += more;
    }
    if (bytesRead <= 0)
        return false;

    alGetError();
    alBufferData(buffer, format, area.data(), bytesRead, m_soundFile->getRate());
    ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Unable to refill audio buffer for '{}': {}", m_soundFile->getName(), alErrorText(error));
    alSourceQueueBuffers(m_sourceId, 1, &buffer);
    error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Unable to queue audio buffer for '{}': {}", m_soundFile->getName(), alErrorText(error));
    else
        markQueued(buffer, true);
    return bytesRead >= StreamFragmentSize && !m_eof;
}
