#include "game/things/player.h"
