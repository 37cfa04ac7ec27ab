#pragma once
// One playing (or playable) sound: an OpenAL source with gain, pitch, position,
// looping, relative mode, a reverb send and fades. A plain source plays one whole
// buffer from the sound manager's cache; streams derive from it. Script-visible,
// held by shared pointer; logic thread only.
#include <AL/al.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/point.h"
#include "script/luaobject.h"
#include "sound/soundbuffer.h"

class SoundEffect;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;

class SoundSource : public LuaObject
{
public:
    enum FadeState : int32_t { NoFading = 0, FadingOn = 1, FadingOff = 2 };
    enum Kind : uint8_t { Plain = 0, Streaming = 1, Combined = 2 };

    SoundSource();
    ~SoundSource() override;

    virtual void play();
    virtual void stop();
    // True until OpenAL reports the source stopped (a source never played counts).
    virtual bool isBuffering();
    virtual bool isPlaying();
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const TPoint<int>& position);
    virtual void setVelocity(const TPoint<int>& velocity);
    virtual void setRolloff(float rolloff);
    virtual void setFading(FadeState state, float fadeTime);
    virtual void setEffect(SoundEffectPtr effect);
    virtual void removeEffect();
    // One poll cycle: the fade step.
    virtual void update();

    void setName(std::string_view name) { m_name = name; }
    const std::string& getName() const { return m_name; }

    void setChannel(uint8_t channel) { m_channel = channel; }
    uint8_t getChannel() const { return m_channel; }
    // Attaches a whole-file buffer (the source keeps it alive).
    void setBuffer(const SoundBufferPtr& buffer);
    const SoundBufferPtr& getBuffer() const { return m_buffer; }

    // The OpenAL source, or 0 when none was made or its device has been closed since.
    ALuint getSourceId() const;
    Kind getKind() const { return static_cast<Kind>(m_kind); }
    float getGain() const { return m_gain; }
    float getPitch() const { return m_pitch; }
    bool isLooping() const { return m_looping; }
    bool isRelative() const { return m_relative; }
    const TPoint<int>& getPosition() const { return m_position; }
    FadeState getFadeState() const { return m_fadeState; }
    ALuint getEffectSlot() const { return m_effectSlot; }

protected:
    // The fade step at the current sound clock.
    void updateFade();
    static float nowSeconds();

    float m_fadeStartTime = 0.0f;
    float m_fadeTime = 0.0f;
    float m_fadeGain = 0.0f;
    float m_gain = 1.0f;
    float m_pitch = 1.0f;
    ALuint m_effectSlot = 0;
    FadeState m_fadeState = NoFading;
    ALuint m_sourceId = 0;
    uint32_t m_generation = 0;
    uint8_t m_channel = 0;
    bool m_looping = false;
    bool m_relative = false;
    uint8_t m_kind = Plain;
    TPoint<int> m_position;
    TPoint<int> m_velocity;
    std::string m_name;
    SoundBufferPtr m_buffer;
};

using SoundSourcePtr = std::shared_ptr<SoundSource>;
