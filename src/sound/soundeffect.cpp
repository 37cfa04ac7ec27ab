/*
 * Creates an EFX reverb effect with its auxiliary slot and programs it from named presets. The
 * constructor loads the shared entry points and makes both objects; setPreset then writes the
 * parameters and attaches the effect to the slot, which is what sources send to. The entry points
 * and the chosen reverb kind are shared by all effects, while each effect remembers its device
 * generation. Once that generation has passed, its ids read as 0 and nothing is deleted.
 */
#include "sound/soundeffect.h"

#include <AL/efx.h>

#include <array>
#include <atomic>
#include <string_view>

#include "core/logger.h"
#include "sound/reverbpresets.h"
#include "sound/soundutils.h"

namespace {
// The EFX entry points, shared by every effect and fetched again by each construction.
LPALGENEFFECTS alGenEffectsPtr = nullptr;
LPALDELETEEFFECTS alDeleteEffectsPtr = nullptr;
LPALISEFFECT alIsEffectPtr = nullptr;
LPALEFFECTI alEffectiPtr = nullptr;
LPALEFFECTIV alEffectivPtr = nullptr;
LPALEFFECTF alEffectfPtr = nullptr;
LPALEFFECTFV alEffectfvPtr = nullptr;
LPALGETEFFECTI alGetEffectiPtr = nullptr;
LPALGETEFFECTIV alGetEffectivPtr = nullptr;
LPALGETEFFECTF alGetEffectfPtr = nullptr;
LPALGETEFFECTFV alGetEffectfvPtr = nullptr;
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlotsPtr = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlotsPtr = nullptr;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlotPtr = nullptr;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSlotiPtr = nullptr;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotivPtr = nullptr;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotfPtr = nullptr;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfvPtr = nullptr;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSlotiPtr = nullptr;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotivPtr = nullptr;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotfPtr = nullptr;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfvPtr = nullptr;

// Shared by all effects and read at each setPreset, so a change does not alter an effect that is
// already programmed.
std::atomic<SoundEffect::ReverbKind> s_reverbKind{SoundEffect::ReverbKind::Auto};

// Looks up one entry point and stores it, null included. A missing one is only logged, so code
// that calls through these pointers has to test them first. The name is copied into a string
// because a string_view need not end in a null character.
template<typename F>
void loadProc(F& target, std::string_view name)
{
    target = reinterpret_cast<F>(alGetProcAddress(std::string(name).c_str()));
    if (!target)
        g_logger.error("Failed to Load Proc Address during SoundEffect ctor for preset : {}", name);
}

// Overwrites the shared pointers for every living effect, not just the one being constructed.
void loadEntryPoints()
{
    loadProc(alGenEffectsPtr, "alGenEffects");
    loadProc(alDeleteEffectsPtr, "alDeleteEffects");
    loadProc(alIsEffectPtr, "alIsEffect");
    loadProc(alEffectiPtr, "alEffecti");
    loadProc(alEffectivPtr, "alEffectiv");
    loadProc(alEffectfPtr, "alEffectf");
    loadProc(alEffectfvPtr, "alEffectfv");
    loadProc(alGetEffectiPtr, "alGetEffecti");
    loadProc(alGetEffectivPtr, "alGetEffectiv");
    loadProc(alGetEffectfPtr, "alGetEffectf");
    loadProc(alGetEffectfvPtr, "alGetEffectfv");
    loadProc(alGenAuxiliaryEffectSlotsPtr, "alGenAuxiliaryEffectSlots");
    loadProc(alDeleteAuxiliaryEffectSlotsPtr, "alDeleteAuxiliaryEffectSlots");
    loadProc(alIsAuxiliaryEffectSlotPtr, "alIsAuxiliaryEffectSlot");
    loadProc(alAuxiliaryEffectSlotiPtr, "alAuxiliaryEffectSloti");
    loadProc(alAuxiliaryEffectSlotivPtr, "alAuxiliaryEffectSlotiv");
    loadProc(alAuxiliaryEffectSlotfPtr, "alAuxiliaryEffectSlotf");
    loadProc(alAuxiliaryEffectSlotfvPtr, "alAuxiliaryEffectSlotfv");
    loadProc(alGetAuxiliaryEffectSlotiPtr, "alGetAuxiliaryEffectSloti");
    loadProc(alGetAuxiliaryEffectSlotivPtr, "alGetAuxiliaryEffectSlotiv");
    loadProc(alGetAuxiliaryEffectSlotfPtr, "alGetAuxiliaryEffectSlotf");
    loadProc(alGetAuxiliaryEffectSlotfvPtr, "alGetAuxiliaryEffectSlotfv");
}

// A forced kind is taken as it is, without asking whether the library supports it; only Auto
// leaves the switch and asks.
bool useEaxReverb()
{
    switch (s_reverbKind.load()) {
    case SoundEffect::ReverbKind::Eax:
        return true;
    case SoundEffect::ReverbKind::Standard:
        return false;
    case SoundEffect::ReverbKind::Auto:
        break;
    }
    return SoundEffect::isEaxAvailable();
}
} // namespace

SoundEffect::SoundEffect(ALCdevice* device) : m_device(device), m_generation(soundObjectGeneration())
{
    loadEntryPoints();
    // Returning early leaves both ids at 0. The object stays usable: setPreset then programs
    // nothing and the destructor has nothing to delete.
    if (!m_device || !alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        g_logger.error("Unable to locate OpenAl EFX extension");
        return;
    }
    // Only the two generators are needed to construct; the other entry points are tested where
    // they are used.
    if (!alGenEffectsPtr || !alGenAuxiliaryEffectSlotsPtr) {
        g_logger.error("Unable to load OpenAl EFX extension");
        return;
    }
    alGetError();
    ALuint effect = 0;
    ALuint slot = 0;
    alGenEffectsPtr(1, &effect);
    alGenAuxiliaryEffectSlotsPtr(1, &slot);
    // One check covers both calls, since OpenAL keeps the first error until it is read.
    if (alGetError() != AL_NO_ERROR) {
        g_logger.error("Failed to generate effects or slots");
        // Whatever one of the two calls made is given back.
        if (effect != 0 && alDeleteEffectsPtr)
            alDeleteEffectsPtr(1, &effect);
        if (slot != 0 && alDeleteAuxiliaryEffectSlotsPtr)
            alDeleteAuxiliaryEffectSlotsPtr(1, &slot);
        // Drops any error left by the deletions, so that a later check does not report it as its
        // own.
        alGetError();
        return;
    }
    // Stored only after both calls succeeded, so the ids are either both set or both 0.
    m_effectId = effect;
    m_effectSlot = slot;
}

SoundEffect::~SoundEffect()
{
    // The ids died with their device, and the same numbers may now name objects of a newer one.
    if (m_generation != soundObjectGeneration())
        return;
    if (m_effectId != 0 && alDeleteEffectsPtr) {
        alGetError();
        // The effect may go before the slot, because a slot keeps its own copy of the effect's
        // parameters.
        alDeleteEffectsPtr(1, &m_effectId);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound effect: {}", alErrorText(error));
    }
    if (m_effectSlot != 0 && alDeleteAuxiliaryEffectSlotsPtr) {
        alGetError();
        // OpenAL refuses this while a source still sends to the slot; the error is then logged and
        // the slot remains.
        alDeleteAuxiliaryEffectSlotsPtr(1, &m_effectSlot);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound aux effect slot: {}", alErrorText(error));
    }
}

void SoundEffect::setPreset(const std::string& presetName)
{
    // Looked up before the effect is checked, so an unknown name is logged even when there is no
    // effect to program.
    const EFXEAXREVERBPROPERTIES* preset = findReverbPreset(presetName);
    if (!preset) {
        g_logger.error("Failed to find preset: {}", presetName);
        return;
    }
    // Without a live effect or the needed entry points the call ends silently and the preset is
    // not remembered for later.
    if (m_effectId == 0 || m_generation != soundObjectGeneration() || !alEffectiPtr || !alEffectfPtr || !alEffectfvPtr || !alAuxiliaryEffectSlotiPtr)
        return;

    const ALuint e = m_effectId;
    if (useEaxReverb()) {
        g_logger.debug("Using EAX Reverb");
        // The type comes first: it resets the parameters to their defaults and decides which
        // parameter names the effect accepts.
        alEffectiPtr(e, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alEffectfPtr(e, AL_EAXREVERB_DENSITY, preset->flDensity);
        alEffectfPtr(e, AL_EAXREVERB_DIFFUSION, preset->flDiffusion);
        alEffectfPtr(e, AL_EAXREVERB_GAIN, preset->flGain);
        alEffectfPtr(e, AL_EAXREVERB_GAINHF, preset->flGainHF);
        alEffectfPtr(e, AL_EAXREVERB_GAINLF, preset->flGainLF);
        alEffectfPtr(e, AL_EAXREVERB_DECAY_TIME, preset->flDecayTime);
        alEffectfPtr(e, AL_EAXREVERB_DECAY_HFRATIO, preset->flDecayHFRatio);
        alEffectfPtr(e, AL_EAXREVERB_DECAY_LFRATIO, preset->flDecayLFRatio);
        alEffectfPtr(e, AL_EAXREVERB_REFLECTIONS_GAIN, preset->flReflectionsGain);
        alEffectfPtr(e, AL_EAXREVERB_REFLECTIONS_DELAY, preset->flReflectionsDelay);
        // The two pan values are vectors of three floats, hence the array form of the call.
        alEffectfvPtr(e, AL_EAXREVERB_REFLECTIONS_PAN, preset->flReflectionsPan);
        alEffectfPtr(e, AL_EAXREVERB_LATE_REVERB_GAIN, preset->flLateReverbGain);
        alEffectfPtr(e, AL_EAXREVERB_LATE_REVERB_DELAY, preset->flLateReverbDelay);
        alEffectfvPtr(e, AL_EAXREVERB_LATE_REVERB_PAN, preset->flLateReverbPan);
        alEffectfPtr(e, AL_EAXREVERB_ECHO_TIME, preset->flEchoTime);
        alEffectfPtr(e, AL_EAXREVERB_ECHO_DEPTH, preset->flEchoDepth);
        alEffectfPtr(e, AL_EAXREVERB_MODULATION_TIME, preset->flModulationTime);
        alEffectfPtr(e, AL_EAXREVERB_MODULATION_DEPTH, preset->flModulationDepth);
        alEffectfPtr(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset->flAirAbsorptionGainHF);
        alEffectfPtr(e, AL_EAXREVERB_HFREFERENCE, preset->flHFReference);
        alEffectfPtr(e, AL_EAXREVERB_LFREFERENCE, preset->flLFReference);
        alEffectfPtr(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset->flRoomRolloffFactor);
        // The limit is an on or off flag, so it goes through the integer call.
        alEffectiPtr(e, AL_EAXREVERB_DECAY_HFLIMIT, preset->iDecayHFLimit);
    } else {
        g_logger.debug("Using Standard Reverb");
        // The standard reverb has no low-frequency gain or decay ratio, panning, echo, modulation
        // or reference frequencies. Those preset values are left out, so the same preset can sound
        // different here.
        alEffectiPtr(e, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        alEffectfPtr(e, AL_REVERB_DENSITY, preset->flDensity);
        alEffectfPtr(e, AL_REVERB_DIFFUSION, preset->flDiffusion);
        alEffectfPtr(e, AL_REVERB_GAIN, preset->flGain);
        alEffectfPtr(e, AL_REVERB_GAINHF, preset->flGainHF);
        alEffectfPtr(e, AL_REVERB_DECAY_TIME, preset->flDecayTime);
        alEffectfPtr(e, AL_REVERB_DECAY_HFRATIO, preset->flDecayHFRatio);
        alEffectfPtr(e, AL_REVERB_REFLECTIONS_GAIN, preset->flReflectionsGain);
        alEffectfPtr(e, AL_REVERB_REFLECTIONS_DELAY, preset->flReflectionsDelay);
        alEffectfPtr(e, AL_REVERB_LATE_REVERB_GAIN, preset->flLateReverbGain);
        alEffectfPtr(e, AL_REVERB_LATE_REVERB_DELAY, preset->flLateReverbDelay);
        alEffectfPtr(e, AL_REVERB_AIR_ABSORPTION_GAINHF, preset->flAirAbsorptionGainHF);
        alEffectfPtr(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset->flRoomRolloffFactor);
        alEffectiPtr(e, AL_REVERB_DECAY_HFLIMIT, preset->iDecayHFLimit);
    }
    // Has to come last: attaching copies the parameters into the slot, and later changes to the
    // effect stay unheard until it is attached again.
    alAuxiliaryEffectSlotiPtr(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
}

ALuint SoundEffect::getEffectSlot() const
{
    return m_generation == soundObjectGeneration() ? m_effectSlot : 0;
}

ALuint SoundEffect::getEffect() const
{
    return m_generation == soundObjectGeneration() ? m_effectId : 0;
}

void SoundEffect::setReverbKind(ReverbKind kind)
{
    s_reverbKind.store(kind);
}

SoundEffect::ReverbKind SoundEffect::getReverbKind()
{
    return s_reverbKind.load();
}

bool SoundEffect::isEaxAvailable()
{
    // OpenAL answers 0 for a name it does not know.
    return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
}
