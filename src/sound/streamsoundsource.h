#pragma once
// A source that decodes its file piece by piece into four OpenAL buffers kept
// queued. It can be told to play before its file has finished loading on the
// thread pool: it then starts when the sound manager hands the file over.
#include <array>

#include "sound/soundfile.h"
#include "sound/soundsource.h"

class StreamSoundSource : public SoundSource
{
public:
    static constexpr int BufferCount = 4;
    // Bytes decoded per refill.
    static constexpr int32_t StreamFragmentSize = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void setLooping(bool looping) override;
    void update() override;

    // The loaded file (null when the load failed) from the sound manager's poll.
    void attachFile(const SoundFilePtr& file);
    // Decodes the next piece into the buffer and queues it; true only when a whole
    // piece came and the file has not ended.
    bool refillAndQueue(ALuint buffer);

    const SoundFilePtr& getSoundFile() const { return m_soundFile; }
    bool isWaitingForFile() const { return m_waitingFile; }
    bool hasEnded() const { return m_eof; }
    const std::array<SoundBufferPtr, BufferCount>& getBuffers() const { return m_buffers; }

private:
    // Fills the missing buffers and starts OpenAL (play after its first step).
    void startStreaming();
    // Rewinds the file; false when the file gave nothing after the rewind.
    bool rewindFile();
    // Unqueues one buffer from the source and marks it free.
    ALuint unqueueOne();
    void markQueued(ALuint buffer, bool queued);

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, BufferCount> m_buffers;
    // Which of the buffers sit in the source's queue: play fills only the others.
    std::array<bool, BufferCount> m_bufferQueued{};
    bool m_looping = false;
    bool m_playing = false;
    bool m_eof = false;
    bool m_waitingFile = false;
    // A looping file gave nothing after a rewind: the stream ends like a played-out one.
    bool m_dry = false;
};

using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
