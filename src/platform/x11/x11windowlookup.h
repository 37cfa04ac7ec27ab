#pragma once
// Finds the top-level windows of other programs by their window class, the way
// programs are recognised on this desktop. Each call opens a connection of its
// own; any thread. Without a display nothing is found.
#include <cstdint>
#include <string>
#include <vector>

struct WindowOwner
{
    unsigned long window = 0;
    int64_t processId = 0; // from _NET_WM_PID; 0 when the window does not say
};

// The top-level windows whose WM_CLASS class (or instance) name is className.
std::vector<WindowOwner> findWindowsOfClass(const std::string& className);
