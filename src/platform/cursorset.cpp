/*
 * Keeps a growing list of cursors and the playback position of at most one of them. select picks a
 * cursor and rewinds it, animate then moves the shared frame number and start time forward, and
 * deselect makes animate answer nothing until the next select. Handles are only passed through as
 * numbers, so showing and releasing them is up to the caller.
 */
#include "platform/cursorset.h"

int CursorSet::add(std::vector<Handle> frames, std::vector<uint32_t> delays)
{
    // Missing delays become 0 and surplus ones are dropped, so animate can index delays by frame
    // number: 3 frames with delays {100} give {100, 0, 0}.
    delays.resize(frames.size(), 0);
    std::lock_guard lock(m_mutex);
    m_cursors.push_back({std::move(frames), std::move(delays)});
    return static_cast<int>(m_cursors.size()) - 1;
}

std::optional<CursorSet::Handle> CursorSet::select(int id, int64_t now)
{
    std::lock_guard lock(m_mutex);
    // A refused id returns before any member is written, so the cursor selected earlier keeps
    // running.
    if (id < 0 || id >= static_cast<int>(m_cursors.size()) || m_cursors[static_cast<size_t>(id)].frames.empty())
        return std::nullopt;
    const Cursor& cursor = m_cursors[static_cast<size_t>(id)];
    m_index = id;
    m_frame = 0;
    if (cursor.frames.size() > 1)
        m_frameStart = now;
    return cursor.frames.front();
}

void CursorSet::deselect()
{
    std::lock_guard lock(m_mutex);
    m_index = -1;
}

std::optional<CursorSet::Handle> CursorSet::animate(int64_t now)
{
    std::lock_guard lock(m_mutex);
    if (m_index < 0 || m_index >= static_cast<int>(m_cursors.size()))
        return std::nullopt;
    const Cursor& cursor = m_cursors[static_cast<size_t>(m_index)];
    // With a start of 1000 and a delay of 100, a call at 1099 answers nothing and one at 1100
    // moves on. A single frame never animates, which is why select may leave its start time unset.
    if (cursor.frames.size() <= 1 || now - m_frameStart < static_cast<int64_t>(cursor.delays[m_frame]))
        return std::nullopt;
    // Counting restarts at now, so a late call advances one frame instead of skipping ahead to
    // catch up.
    m_frameStart = now;
    m_frame = (m_frame + 1) % cursor.frames.size();
    return cursor.frames[m_frame];
}

int CursorSet::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_cursors.size());
}

int CursorSet::currentIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_index;
}

int CursorSet::frameIndex() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_frame);
}

int CursorSet::frameCount(int id) const
{
    std::lock_guard lock(m_mutex);
    if (id < 0 || id >= static_cast<int>(m_cursors.size()))
        return 0;
    return static_cast<int>(m_cursors[static_cast<size_t>(id)].frames.size());
}

std::vector<CursorSet::Handle> CursorSet::clear()
{
    std::lock_guard lock(m_mutex);
    std::vector<Handle> handles;
    for (const Cursor& cursor : m_cursors)
        handles.insert(handles.end(), cursor.frames.begin(), cursor.frames.end());
    // The handles are copied out before the list goes; the next add starts again at id 0.
    m_cursors.clear();
    m_index = -1;
    m_frame = 0;
    return handles;
}
