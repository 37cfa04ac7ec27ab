#pragma once
// A window backend without a display: nothing is opened and no message arrives.
// Showing and hiding act as the restore and minimise size messages of a real
// window would, so the loops see the visible flag and the resize callback as usual.
// Main thread.
#include <string>

#include "platform/platformwindow.h"

class HeadlessWindow : public PlatformWindow
{
public:
    void init() override;
    void terminate() override;
    void show() override;
    void hide() override;
    void poll() override;
    void swapBuffers() override;
    void displayFatalError(const std::string& message) override;
    void setTitle(const std::string& title) override;
    void setVerticalSync(bool enable) override;

    const std::string& getTitle() const { return m_title; }

private:
    std::string m_title;
};
