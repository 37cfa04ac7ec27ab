/*
 * Checks reverb presets as data and as OpenAL effect objects. The preset test needs no sound
 * device and compares looked-up values with literals and with the EFX preset macro. The fixture
 * tests take effects from g_sounds, apply a preset by name, then read parameters back from OpenAL
 * by effect id, so they see what the driver holds. Log counts cover the failure paths, and the
 * last test follows the slot id from effect to source.
 */
#include <AL/al.h>
#include <AL/efx.h>

#include "sound/reverbpresets.h"
#include "sound/soundeffect.h"
#include "sound/soundmanager.h"
#include "sound/soundtest.h"

namespace {

class SoundEffectTest : public soundtest::SoundTest
{
protected:
    // The reverb kind is static and outlives a test, so it goes back to Auto before the base
    // teardown. Without this, effects created by later tests would still be standard reverbs.
    void TearDown() override
    {
        SoundEffect::setReverbKind(SoundEffect::ReverbKind::Auto);
        SoundTest::TearDown();
    }

    // Reads one float parameter through the entry point looked up at run time. The error flag is
    // cleared first, so an older error is not blamed on this query. A result of -1 means that
    // OpenAL refused the parameter.
    static float effectFloat(const SoundEffectPtr& effect, ALenum parameter)
    {
        auto get = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
        float value = -1.0f;
        alGetError();
        get(effect->getEffect(), parameter, &value);
        return alGetError() == AL_NO_ERROR ? value : -1.0f;
    }
    static ALint effectType(const SoundEffectPtr& effect)
    {
        auto get = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
        ALint value = -1;
        get(effect->getEffect(), AL_EFFECT_TYPE, &value);
        return value;
    }
};

TEST(ReverbPresetTest, NamesAreExactAndValuesArePublished)
{
    EXPECT_EQ(reverbPresets().size(), 95u);
    for (const char* name : {"Generic", "castleShortPassage", "drivingInCarRacer", "cityAbandoned", ""})
        EXPECT_EQ(findReverbPreset(name), nullptr) << name;
    const EFXEAXREVERBPROPERTIES* cave = findReverbPreset("cave");
    ASSERT_TRUE(cave);
    EXPECT_FLOAT_EQ(cave->flDecayTime, 2.91f);
    EXPECT_FLOAT_EQ(cave->flLateReverbGain, 0.7063f);
    EXPECT_EQ(cave->iDecayHFLimit, 0);
    const EFXEAXREVERBPROPERTIES* saintPauls = findReverbPreset("domedSaintPauls");
    const EFXEAXREVERBPROPERTIES published = EFX_REVERB_PRESET_DOME_SAINTPAULS;
    ASSERT_TRUE(saintPauls);
    EXPECT_FLOAT_EQ(saintPauls->flDecayTime, published.flDecayTime);
}

TEST_F(SoundEffectTest, UnknownNamesAreLoggedAndChangeNothing)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect->getEffect(), 0u);
    effect->setPreset("generic");
    effect->setPreset("Generic");
    effect->setPreset("castleShortPassage");
    EXPECT_EQ(m_log.count("Failed to find preset: Generic", Fw::LogError), 1);
    EXPECT_EQ(m_log.count("Failed to find preset: castleShortPassage", Fw::LogError), 1);
    EXPECT_NEAR(effectFloat(effect, AL_EAXREVERB_DECAY_TIME), 1.49f, 1e-4) << "still the generic reverb";
}

TEST_F(SoundEffectTest, EaxOrStandardReverb)
{
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr eax = g_sounds.createSoundEffect();
    eax->setPreset("underWater");
    EXPECT_EQ(effectType(eax), AL_EFFECT_EAXREVERB);
    EXPECT_NEAR(effectFloat(eax, AL_EAXREVERB_MODULATION_TIME), 1.18f, 1e-4);
    EXPECT_NEAR(effectFloat(eax, AL_EAXREVERB_MODULATION_DEPTH), 0.348f, 1e-4);

    SoundEffect::setReverbKind(SoundEffect::ReverbKind::Standard);
    const SoundEffectPtr standard = g_sounds.createSoundEffect();
    EXPECT_NE(standard->getEffect(), eax->getEffect()) << "each effect has its own objects";
    EXPECT_NE(standard->getEffectSlot(), eax->getEffectSlot());
    standard->setPreset("underWater");
    EXPECT_EQ(effectType(standard), AL_EFFECT_REVERB);
    EXPECT_NEAR(effectFloat(standard, AL_REVERB_DECAY_TIME), 1.49f, 1e-4);
    // The standard reverb lacks this parameter, so the query raises an OpenAL error and
    // effectFloat turns it into -1.
    EXPECT_EQ(effectFloat(standard, AL_EAXREVERB_MODULATION_TIME), -1.0f) << "no modulation in the standard reverb";
}

TEST_F(SoundEffectTest, EffectWithoutDeviceStaysEmptyAndDiesQuietly)
{
    {
        auto effect = std::make_shared<SoundEffect>(nullptr);
        EXPECT_EQ(m_log.count("Unable to locate OpenAl EFX extension", Fw::LogError), 1);
        EXPECT_EQ(effect->getEffect(), 0u);
        effect->setPreset("cave");
        // Marked after the expected error and before the block ends, so the check below covers the
        // destructor of an effect that has no OpenAL objects.
        m_log.mark();
    }
    EXPECT_TRUE(m_log.lines(Fw::LogWarning).empty());
}

TEST_F(SoundEffectTest, SourcesSendToTheSlot)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    effect->setPreset("cave");
    auto source = std::make_shared<SoundSource>();
    source->setEffect(effect);
    EXPECT_EQ(source->getEffectSlot(), effect->getEffectSlot());
    source->removeEffect();
    EXPECT_EQ(source->getEffectSlot(), 0u);
    EXPECT_TRUE(m_log.lines(Fw::LogWarning).empty());
}

} // namespace
