#pragma once
// Script forms of the game's value types: Position as {x, y, z} (nil for the invalid
// position), Outfit as a table whose keys follow the enabled game features, Light as
// {color, intensity}. Casts read without removing the value, like every cast.
#include "game/things/light.h"
#include "game/things/outfit.h"
#include "game/things/position.h"
#include "script/luavaluecasts.h"

int luavalue_push(const Position& position);
bool luavalue_cast(int index, Position& position);
int luavalue_push(const Outfit& outfit);
bool luavalue_cast(int index, Outfit& outfit);
int luavalue_push(const Light& light);
bool luavalue_cast(int index, Light& light);
