#include "game/things/paperdollmanager.h"

PaperdollManager g_paperdolls;
