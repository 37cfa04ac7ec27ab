/*
 * Keeps a map from field name to present or absent, with two remembered entries in front of it. A
 * lookup tries those two first and turns to the map only on a miss. They point into the map, so
 * removal and assignment forget them first, while each change also takes a fresh stamp from one
 * process-wide counter.
 */
#include "script/luafieldpresence.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

LuaFieldPresence& LuaFieldPresence::operator=(const LuaFieldPresence& other)
{
    if (this != &other) {
        // The assignment may free or reuse the old entries, which would leave the remembered
        // pointers dangling.
        forgetRecent();
        m_marks = other.m_marks;
        m_stamp = nextStamp();
    }
    return *this;
}

const bool* LuaFieldPresence::find(std::string_view name) const
{
    for (const Marks::value_type* entry : m_recent)
        if (entry && entry->first.size() == name.size() &&
            std::memcmp(entry->first.data(), name.data(), name.size()) == 0)
            return &entry->second;
    const auto it = m_marks.find(name);
    if (it == m_marks.end())
        return nullptr;
    remember(*it);
    return &it->second;
}

bool LuaFieldPresence::at(std::string_view name) const
{
    const bool* mark = find(name);
    if (!mark)
        throw std::out_of_range("no presence mark for field " + std::string(name));
    return *mark;
}

bool& LuaFieldPresence::operator[](std::string_view name)
{
    // The caller may write the mark through the reference.
    m_stamp = nextStamp();
    auto it = m_marks.find(name);
    if (it == m_marks.end())
        it = m_marks.emplace(std::string(name), false).first;
    return it->second;
}

void LuaFieldPresence::markIfUnknown(std::string_view name, bool present)
{
    if (m_marks.find(name) == m_marks.end()) {
        m_marks.emplace(std::string(name), present);
        m_stamp = nextStamp();
    }
}

size_t LuaFieldPresence::erase(std::string_view name)
{
    const auto it = m_marks.find(name);
    if (it == m_marks.end())
        return 0;
    forgetRecent();
    m_marks.erase(it);
    m_stamp = nextStamp();
    return 1;
}

uint64_t LuaFieldPresence::nextStamp()
{
    // Objects may be made (copied) off the logic thread.
    static std::atomic<uint64_t> last{0};
    // Relaxed order is enough, as only the uniqueness of the number counts; the first stamp is 1,
    // which leaves 0 to untouched marks.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void LuaFieldPresence::remember(const Marks::value_type& entry) const
{
    m_recent[m_replaceSecond ? 1 : 0] = &entry;
    m_replaceSecond = !m_replaceSecond;
}
