#pragma once
// The reverb presets scripts choose by name ("cave", "livingRoom"...), with the
// published EFX reverb values. Built before main; never changed.
#include <AL/efx-presets.h>

#include <string>
#include <unordered_map>

using ReverbPresetTable = std::unordered_map<std::string, EFXEAXREVERBPROPERTIES>;

const ReverbPresetTable& reverbPresets();
// Null when the name (compared exactly) is not a preset.
const EFXEAXREVERBPROPERTIES* findReverbPreset(const std::string& name);
