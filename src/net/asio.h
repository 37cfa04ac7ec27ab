#pragma once
// The one include of the standalone asio library for the network subsystem, so every
// translation unit sees it configured alike.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
