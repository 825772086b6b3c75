/*
 * Keeps the items an element shows to readers and works out which events to send when a new list
 * replaces the old one. Replace filters the incoming items, rebuilds the key index and child
 * lists, then hands the previous state to TellChanges, which compares by key and notifies through
 * the owner. The lookups and the hit test read what the last Replace built, so the positions they
 * return hold only until the next one.
 */
#include "toolkit/AccessibleContent.h"

#include <oleacc.h>

#include <unordered_set>
#include <utility>

#include "toolkit/Element.h"

namespace qbui {

void AccessibleContent::Replace(std::vector<AccessibleItem> items)
{
    std::vector<AccessibleItem> old = std::move(items_);
    std::unordered_map<int, size_t> oldIndex = std::move(index_);
    std::vector<std::vector<int>> oldChildren = std::move(children_);
    // A moved-from container has unspecified contents, so both are emptied before being filled
    // again.
    items_.clear();
    index_.clear();
    // Indexes change as bad items are left out: map them as we go.
    std::vector<int> kept(items.size(), -1);
    for (size_t i = 0; i < items.size(); ++i) {
        AccessibleItem& item = items[i];
        const int parent = item.parent;
        if (item.key == 0 || index_.count(item.key)) continue;
        // The first test also keeps the index into kept in range. With keys 5, 5, 7, 8 and parents
        // -1, -1, 0, 1, the second 5 is dropped, 7 moves to index 1 under index 0, and 8 goes
        // because its parent went.
        if (parent >= static_cast<int>(i) || (parent >= 0 && kept[static_cast<size_t>(parent)] < 0)) continue;
        item.parent = parent < 0 ? -1 : kept[static_cast<size_t>(parent)];
        kept[i] = static_cast<int>(items_.size());
        index_.emplace(item.key, items_.size());
        items_.push_back(std::move(item));
    }
    children_.assign(items_.size() + 1, {});
    for (size_t i = 0; i < items_.size(); ++i) {
        const int parent = items_[i].parent;
        children_[parent < 0 ? items_.size() : static_cast<size_t>(parent)].push_back(static_cast<int>(i));
    }
    // Comes last because the comparison reads the finished index_ and children_.
    TellChanges(old, oldIndex, oldChildren);
}

int AccessibleContent::IndexOf(int key) const
{
    auto it = index_.find(key);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

const std::vector<int>& AccessibleContent::ChildrenOf(int index) const
{
    static const std::vector<int> kNone;
    // Before the first Replace there is not even a list for the element itself, so back() would be
    // undefined.
    if (children_.empty()) return kNone;
    if (index < 0) return children_.back();
    return static_cast<size_t>(index) < items_.size() ? children_[static_cast<size_t>(index)] : kNone;
}

int AccessibleContent::FocusedIndex() const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].state & STATE_SYSTEM_FOCUSED) return static_cast<int>(i);
    return -1;
}

int AccessibleContent::HitTest(POINT point, int index) const
{
    // Later siblings are drawn over earlier ones.
    const std::vector<int>& children = ChildrenOf(index);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const AccessibleItem& item = items_[static_cast<size_t>(*it)];
        // Children are tried before the item's own rectangle and are not cut to it, so a child is
        // found even if its parent has no place.
        int inner = HitTest(point, *it);
        if (inner >= 0) return inner;
        if (!IsRectEmpty(&item.place) && PtInRect(&item.place, point)) return *it;
    }
    return -1;
}

namespace {

std::vector<int> KeysOf(const std::vector<int>& indexes, const std::vector<AccessibleItem>& items)
{
    std::vector<int> keys;
    keys.reserve(indexes.size());
    for (int i : indexes) keys.push_back(items[static_cast<size_t>(i)].key);
    return keys;
}

} // namespace

void AccessibleContent::TellChanges(const std::vector<AccessibleItem>& old,
                                    const std::unordered_map<int, size_t>& oldIndex,
                                    const std::vector<std::vector<int>>& oldChildren)
{
    // Item keys (0: the element itself) with the event to tell.
    std::vector<std::pair<DWORD, int>> events;
    std::vector<int> gone;
    for (const AccessibleItem& item : old)
        if (!index_.count(item.key)) gone.push_back(item.key);
    int focused = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const AccessibleItem& item = items_[i];
        auto was = oldIndex.find(item.key);
        if (was == oldIndex.end()) {
            events.emplace_back(EVENT_OBJECT_SHOW, item.key);
            if (item.state & STATE_SYSTEM_FOCUSED) focused = item.key;
            continue;
        }
        const AccessibleItem& before = old[was->second];
        if (item.name != before.name) events.emplace_back(EVENT_OBJECT_NAMECHANGE, item.key);
        if (item.value != before.value) events.emplace_back(EVENT_OBJECT_VALUECHANGE, item.key);
        // Focus is left out of the state comparison and told as its own event, only when an item
        // gains it.
        const DWORD focusBit = STATE_SYSTEM_FOCUSED;
        if ((item.state & ~focusBit) != (before.state & ~focusBit)) events.emplace_back(EVENT_OBJECT_STATECHANGE, item.key);
        if ((item.state & focusBit) && !(before.state & focusBit)) focused = item.key;
        // Keys are compared, not indexes, since an item added earlier in the list shifts every
        // later index.
        const std::vector<int> children = KeysOf(children_[i], items_);
        if (children != KeysOf(oldChildren[was->second], old)) events.emplace_back(EVENT_OBJECT_REORDER, item.key);
    }
    if (KeysOf(ChildrenOf(-1), items_) != (oldChildren.empty() ? std::vector<int>() : KeysOf(oldChildren.back(), old)))
        events.emplace_back(EVENT_OBJECT_REORDER, 0);

    auto tell = [this](DWORD event, int key) {
        if (key == 0)
            owner_->NotifyAccessible(event);
        else
            owner_->NotifyAccessibleItem(event, key);
    };
    // Exactly 40 events are still told one by one; 41 become a single reorder. Focus is not
    // counted and is told either way.
    if (events.size() + gone.size() > kMaxEventsTold) {
        // A page that rebuilt itself: readers read it again.
        tell(EVENT_OBJECT_REORDER, 0);
    } else {
        for (int key : gone) tell(EVENT_OBJECT_HIDE, key);
        for (const auto& e : events) tell(e.first, e.second);
    }
    // Ids are dropped only after the hide events that name those items.
    for (int key : gone) owner_->ForgetAccessibleItem(key);
    if (focused) tell(EVENT_OBJECT_FOCUS, focused);
}

} // namespace qbui
