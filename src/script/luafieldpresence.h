#pragma once
// The presence marks of an object's script fields: a field name to whether the
// object has it. Lookups keep the two entries they found last and answer those
// names again by comparing characters, without hashing; every removal forgets
// them (entries that stay never move). Every change gives the marks a new stamp,
// never given before to any marks, so that a reader can keep an answer worked out
// from them while the stamp stays.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Transparent hash so that field names can be looked up by string_view.
struct LuaFieldNameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class LuaFieldPresence
{
public:
    LuaFieldPresence() = default;
    LuaFieldPresence(const LuaFieldPresence& other) : m_marks(other.m_marks), m_stamp(nextStamp()) {}
    LuaFieldPresence& operator=(const LuaFieldPresence& other);

    // The mark of name; null when it has none.
    const bool* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Throws std::out_of_range when the name has no mark.
    bool at(std::string_view name) const;
    // The mark of name, made (absent) when it has none.
    bool& operator[](std::string_view name);
    // Marks name unless it has a mark already.
    void markIfUnknown(std::string_view name, bool present);
    size_t erase(std::string_view name);
    bool empty() const { return m_marks.empty(); }
    size_t size() const { return m_marks.size(); }
    // 0 for marks never changed since they were made empty.
    uint64_t stamp() const { return m_stamp; }

private:
    using Marks = std::unordered_map<std::string, bool, LuaFieldNameHash, std::equal_to<>>;
    void remember(const Marks::value_type& entry) const;
    void forgetRecent() const { m_recent[0] = m_recent[1] = nullptr; }
    static uint64_t nextStamp();

    Marks m_marks;
    mutable const Marks::value_type* m_recent[2] = {nullptr, nullptr};
    mutable bool m_replaceSecond = false;
    uint64_t m_stamp = 0;
};
