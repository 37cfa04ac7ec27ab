#pragma once
// A reverb that sources send to: one EFX effect and one auxiliary effect slot on the
// sound manager's device. The EFX entry points are fetched by name at every
// construction; the EAX reverb is used when the library has it, else the standard
// reverb with the parameters it knows. Script-visible; logic thread only.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "script/luaobject.h"

class SoundEffect : public LuaObject
{
public:
    // Which reverb setPreset programs: the library's choice, or one forced (tests).
    enum class ReverbKind { Auto, Eax, Standard };

    explicit SoundEffect(ALCdevice* device);
    ~SoundEffect() override;

    // Applies a preset by its exact name; an unknown name is logged and changes nothing.
    void setPreset(const std::string& presetName);

    // 0 when none was made or its device has been closed since.
    ALuint getEffectSlot() const;
    ALuint getEffect() const;

    static void setReverbKind(ReverbKind kind);
    static ReverbKind getReverbKind();
    // Whether the library knows the EAX reverb effect type.
    static bool isEaxAvailable();

private:
    ALCdevice* m_device = nullptr;
    ALuint m_effectSlot = 0;
    ALuint m_effectId = 0;
    // Effect and slot names of a closed device are never touched (see soundObjectGeneration).
    uint32_t m_generation = 0;
};

using SoundEffectPtr = std::shared_ptr<SoundEffect>;
