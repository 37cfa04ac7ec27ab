#pragma once
// The message writer lives in the wire library shared with the stand-in server.
#include "wire/wirewriter.h"
