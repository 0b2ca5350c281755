#pragma once
// Filters of conversation lists: items delivered again, and one adoptable thread.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv::core {

// Keeps each item (a record with a text `id`) the first time its id reaches `seen`, which the caller
// keeps across calls; an item whose id was seen before, now or earlier, is removed.
template <class Item>
void drop_seen_conversation_items(std::vector<Item>& items, std::unordered_set<std::string>& seen) {
  std::erase_if(items, [&](const Item& item) { return !seen.insert(item.id).second; });
}

// Removes the thread (a record with a text `id`) whose id equals `id`.
template <class Thread>
void remove_thread_with_id(std::vector<Thread>& threads, std::string_view id) {
  std::erase_if(threads, [&](const Thread& t) { return t.id == id; });
}

}  // namespace qv::core
