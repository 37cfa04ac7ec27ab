#include "platform/headless/headlesswindow.h"

#include <cstdio>

// There is no window to create or release.
void HeadlessWindow::init() {}
void HeadlessWindow::terminate() {}

void HeadlessWindow::show()
{
    processSizeMessage(isMaximized() ? SizeMessage::Maximized : SizeMessage::Restored, getWidth(), getHeight());
}

void HeadlessWindow::hide() { processSizeMessage(SizeMessage::Minimized, getWidth(), getHeight()); }

// No messages and no buffers exist without a display.
void HeadlessWindow::poll() {}
void HeadlessWindow::swapBuffers() {}

void HeadlessWindow::displayFatalError(const std::string& message)
{
    std::fprintf(stderr, "FATAL ERROR: %s\n", message.c_str());
    std::fflush(stderr);
}

void HeadlessWindow::setTitle(const std::string& title) { m_title = title; }

void HeadlessWindow::setVerticalSync(bool enable) { setVerticalSyncFlag(enable); }
