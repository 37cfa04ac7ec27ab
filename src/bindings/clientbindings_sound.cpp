#include "bindings/clientbindings.h"
#include "bindings/luabindings.h"

namespace clientbindings {

// The snapshot reads the game's sound state, so it joins g_sounds with the client's
// registration.
void registerSoundsDebugSnapshot() { luabindings::registerSoundSnapshotFunction(); }

} // namespace clientbindings
