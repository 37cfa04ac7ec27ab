#pragma once
// A copy of a widget's children to walk while what each visit runs may change the
// list (a child destroyed, moved or added). Geometry and state changes walk lists
// like this many times a second: the copies are vectors kept per thread and handed
// out again, so once they have grown to the longest list walked a snapshot
// allocates nothing. A nested walk takes a vector of its own; the children are let
// go of when the snapshot ends.
#include <memory>
#include <vector>

class UIWidget;

class UIChildrenSnapshot
{
public:
    using List = std::vector<std::shared_ptr<UIWidget>>;

    // The children in their order, or last first.
    template<typename Children>
    explicit UIChildrenSnapshot(const Children& children, bool backwards = false) : m_list(take())
    {
        if (backwards)
            m_list->assign(children.rbegin(), children.rend());
        else
            m_list->assign(children.begin(), children.end());
    }
    ~UIChildrenSnapshot() { give(m_list); }
    UIChildrenSnapshot(const UIChildrenSnapshot&) = delete;
    UIChildrenSnapshot& operator=(const UIChildrenSnapshot&) = delete;

    List::const_iterator begin() const { return m_list->cbegin(); }
    List::const_iterator end() const { return m_list->cend(); }
    size_t size() const { return m_list->size(); }

private:
    static List* take();
    static void give(List* list);

    List* m_list;
};
