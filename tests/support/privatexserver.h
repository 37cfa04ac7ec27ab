#pragma once
// An X server of one test's own. Tests that drive the pointer and keyboard through
// XTest must not share a display with other tests running at the same time: another
// client's window can sit over the target or take the focus. Starts Xvfb on a free
// display number and points DISPLAY at it for this process (and the clients it
// starts); the previous DISPLAY comes back when it is destroyed. Where no server can
// be started, DISPLAY is left as it was.
#include <string>

namespace testsupport {

class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // True when this test has a display of its own.
    bool isPrivate() const { return m_pid > 0; }

private:
    int m_pid = -1;
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace testsupport
