#pragma once
// A source of the combined kind. No sound of the client is made of several sources
// today; the class exists so that scripts can name it.
#include "sound/soundsource.h"

class CombinedSoundSource : public SoundSource
{
public:
    CombinedSoundSource();
};
