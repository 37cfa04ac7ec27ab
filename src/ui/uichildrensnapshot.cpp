#include "ui/uichildrensnapshot.h"

#include "ui/uiwidget.h"

namespace {
// The vectors of the snapshots ended on this thread, ready to be taken again.
struct SnapshotLists
{
    std::vector<std::unique_ptr<UIChildrenSnapshot::List>> free;
};
thread_local SnapshotLists t_lists;
} // namespace

UIChildrenSnapshot::List* UIChildrenSnapshot::take()
{
    if (t_lists.free.empty())
        return new List();
    List* list = t_lists.free.back().release();
    t_lists.free.pop_back();
    return list;
}

void UIChildrenSnapshot::give(List* list)
{
    std::unique_ptr<List> owned(list);
    // Letting go of the children may end one, whose own walks take and give back
    // vectors meanwhile.
    owned->clear();
    t_lists.free.push_back(std::move(owned));
}
