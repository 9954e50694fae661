#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// The order of every directory listing the back end answers (SFTP, FTP and local):
// folders first, then the names lower-cased (full Unicode lower-casing) and compared as
// UTF-8 bytes, the shorter first when one is a prefix of the other. Sorting is stable, so
// names equal after lower-casing keep the order in which they were read.
namespace brinvale {

// The name lower-cased for the listing order. Bytes that are not valid UTF-8 are kept as
// they are.
std::string listing_sort_key(std::string_view name);

// Whether the entry (a_is_dir, a_name) comes strictly before (b_is_dir, b_name).
bool listing_order_less(bool a_is_dir, std::string_view a_name, bool b_is_dir, std::string_view b_name);

// Sorts entries with members `is_dir` (bool) and `name` (text) into listing order, stably.
template <class Entry>
void sort_in_listing_order(std::vector<Entry>& entries) {
  struct Keyed {
    bool is_dir;
    std::string key;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keyed.push_back({static_cast<bool>(entries[i].is_dir), listing_sort_key(entries[i].name), i});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;
  });
  // Each entry moves to its place along the cycles of the order, within the list itself (a
  // sorted copy would hold a big folder's entries twice). A placed entry's index is `done`.
  const std::size_t done = entries.size();
  for (std::size_t start = 0; start < entries.size(); ++start) {
    if (keyed[start].index == done) continue;
    Entry first = std::move(entries[start]);
    std::size_t at = start;
    while (keyed[at].index != start) {
      const std::size_t from = keyed[at].index;
      entries[at] = std::move(entries[from]);
      keyed[at].index = done;
      at = from;
    }
    entries[at] = std::move(first);
    keyed[at].index = done;
  }
}

}  // namespace brinvale
