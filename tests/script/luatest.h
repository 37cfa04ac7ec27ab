#pragma once
#include "support/luatest.h"
