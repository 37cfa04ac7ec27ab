#pragma once
// The CLIPBOARD selection of the X11 window. Setting takes ownership and keeps
// the text, which the main thread's message pump serves to other programs.
// Reading runs on the caller's thread over a connection of its own, so it never
// waits for the main thread; while this window owns the selection its own text
// is answered directly. Texts are the client's single-byte (Latin-1) texts.
#include <mutex>
#include <string>

struct _XDisplay;
union _XEvent;

class X11Clipboard
{
public:
    // How long a reader waits for the owner's answer.
    static constexpr int ReadTimeoutMs = 1000;

    ~X11Clipboard();

    // Main thread: the connection and window that own the selection.
    void init(_XDisplay* display, unsigned long window);
    void terminate();

    // Main thread: takes the selection with this text.
    void setText(const std::string& text);
    // Main thread: serves requests for the selection and notices its loss; true
    // when the event was the clipboard's.
    bool handleEvent(const _XEvent& event);

    // Any thread: the selection's text, converted to Latin-1 (characters above
    // 255 and control characters other than tab, line feed and carriage return
    // dropped); empty when there is none or its owner does not answer.
    std::string getText();

private:
    bool openReader();
    std::string readFromOwner();

    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_clipboardAtom = 0;
    unsigned long m_targetsAtom = 0;
    unsigned long m_utf8Atom = 0;
    unsigned long m_textAtom = 0;

    std::mutex m_textMutex; // guards the two below, read by other threads
    std::string m_text;
    bool m_owned = false;

    std::mutex m_readerMutex; // one reader at a time over the reader connection
    _XDisplay* m_reader = nullptr;
    unsigned long m_readerWindow = 0;
    unsigned long m_readerProperty = 0;
};
