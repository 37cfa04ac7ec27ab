/*
 * Makes a sound source that differs only in its combined kind.
 */
#include "sound/combinedsoundsource.h"

CombinedSoundSource::CombinedSoundSource()
{
    m_kind = Combined;
}
