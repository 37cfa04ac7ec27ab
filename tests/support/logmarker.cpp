/*
 * The history is searched for this object's own marker text and the lines behind it are filtered
 * by level, so one read path serves the whole-line match and the substring count alike.
 */
#include "support/logmarker.h"

#include <algorithm>

namespace testsupport {

LogMarker::LogMarker(const std::string& label) : m_label(label)
{
    mark();
}

void LogMarker::mark()
{
    // The counter is shared by all markers in the process, so two with the same label still log
    // different texts.
    static int counter = 0;
    m_marker = "-- " + m_label + " log marker " + std::to_string(++counter);
    g_logger.info(m_marker);
}

std::vector<std::string> LogMarker::lines(Fw::LogLevel atLeast) const
{
    const auto history = g_logger.getHistory();
    auto it = history.end();
    // Searching from the newest line backwards stops at the latest copy of the marker.
    while (it != history.begin()) {
        --it;
        if (it->text == m_marker)
            break;
    }
    std::vector<std::string> out;
    // A marker pushed out of the history leaves every line as "since".
    if (it != history.end() && it->text == m_marker)
        ++it;
    for (; it < history.end(); ++it) {
        if (it->level >= atLeast)
            out.push_back(it->text);
    }
    return out;
}

bool LogMarker::contains(const std::string& text, Fw::LogLevel atLeast) const
{
    const auto found = lines(atLeast);
    return std::find(found.begin(), found.end(), text) != found.end();
}

int LogMarker::count(const std::string& part, Fw::LogLevel atLeast) const
{
    int n = 0;
    // A line holding the part twice still adds one.
    for (const auto& line : lines(atLeast))
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace testsupport
