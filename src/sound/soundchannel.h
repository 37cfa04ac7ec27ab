#pragma once
// A named group of sounds (music, ambience, interface...): its own gain and switch,
// one current sound, and an endless playlist shuffled at each addition. Made on
// first use by the sound manager and kept for the run. Logic thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/point.h"
#include "script/luaobject.h"
#include "sound/soundsource.h"

class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int32_t id) : m_id(id) {}
    ~SoundChannel() override;

    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void stop(float fadeTime = 0.0f);
    void enqueue(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setEnabled(bool enable);
    bool isEnabled() const { return m_enabled; }
    void setGain(float gain);
    float getGain() const { return m_gain; }
    int32_t getId() const { return m_id; }
    float getPitch() const { return m_pitch; }
    const TPoint<int>& getPosition() const { return m_position; }

    // One poll cycle: forgets a finished sound and starts the next queued file.
    void update();

    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }
    // The queued file paths, front first.
    std::deque<std::string> getQueuedFiles() const;

private:
    struct QueueEntry
    {
        std::string path;
        float fadeTime = 0.0f;
        float gain = 1.0f;
        float pitch = 1.0f;
    };

    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int32_t m_id = 0;
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    TPoint<int> m_position;
};

using SoundChannelPtr = std::shared_ptr<SoundChannel>;
