#pragma once
// The window's loaded cursors: for each its frame handles and frame delays, which
// cursor is shown and how far its animation got. A cursor id is its index; ids are
// never reused and cursors go only when the window ends. Scripts load cursors on
// the logic thread while the main thread shows and animates them, so every access
// takes the set's lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class CursorSet
{
public:
    using Handle = uint64_t; // the backend's cursor handle

    // Appends a cursor of at least one frame (delays in milliseconds, one per
    // frame) and answers its id.
    int add(std::vector<Handle> frames, std::vector<uint32_t> delays);

    // Shows cursor id from its first frame (the animation starts at now): its
    // first handle, or nothing when no cursor has that id.
    std::optional<Handle> select(int id, int64_t now);
    // No cursor of the set is shown any more.
    void deselect();
    // The animation step: the handle of the next frame once the shown frame's
    // delay has passed since the last change, else nothing.
    std::optional<Handle> animate(int64_t now);

    int count() const;
    int currentIndex() const;
    int frameIndex() const;
    int frameCount(int id) const;

    // Empties the set and hands back every frame handle for release.
    std::vector<Handle> clear();

private:
    struct Cursor
    {
        std::vector<Handle> frames;
        std::vector<uint32_t> delays;
    };

    mutable std::mutex m_mutex;
    std::vector<Cursor> m_cursors;
    int m_index = -1;
    size_t m_frame = 0;
    int64_t m_frameStart = 0;
};
