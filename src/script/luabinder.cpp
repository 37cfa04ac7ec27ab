#include "script/luabinder.h"

#include <algorithm>
#include <vector>

namespace luabinder {

namespace {
// The room of the texts of the calls in progress on this thread, nearest call last.
// The strings stay where they are while the list grows.
struct TextRoom
{
    std::vector<std::unique_ptr<std::string>> texts;
    size_t used = 0;
};

TextRoom& textRoom()
{
    thread_local TextRoom room;
    return room;
}
} // namespace

TextArgument::TextArgument()
{
    TextRoom& room = textRoom();
    if (room.used == room.texts.size())
        room.texts.push_back(std::make_unique<std::string>());
    m_index = room.used++;
    m_text = room.texts[m_index].get();
}

TextArgument::~TextArgument()
{
    if (m_text->capacity() > KeptRoom)
        std::string().swap(*m_text);
    // Back to where this call's first text was taken, whatever order a call's texts
    // go in: a nested call that never gave its room back (a script error that left
    // it without unwinding) does not keep it taken.
    TextRoom& room = textRoom();
    room.used = std::min(room.used, m_index);
}

} // namespace luabinder
