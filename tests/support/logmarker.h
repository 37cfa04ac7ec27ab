#pragma once
// Reads back what the code under test logged: a unique marker line is logged when the
// marker is made (or moved), and the lines after the newest copy of it are returned.
#include <string>
#include <vector>

#include "core/logger.h"

namespace testsupport {

class LogMarker
{
public:
    explicit LogMarker(const std::string& label = "test");

    // Logs a fresh marker: later reads start after it.
    void mark();

    // Texts of the lines logged at atLeast or above since the marker.
    std::vector<std::string> lines(Fw::LogLevel atLeast) const;
    // Whether one of those lines is exactly text.
    bool contains(const std::string& text, Fw::LogLevel atLeast) const;
    // How many of those lines contain part.
    int count(const std::string& part, Fw::LogLevel atLeast) const;

private:
    std::string m_label;
    std::string m_marker;
};

} // namespace testsupport
