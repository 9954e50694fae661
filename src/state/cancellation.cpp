// The cancellation registry: cancelled transfer and deletion ids, the cancel-all flag and
// cancelled searches.
#include <string_view>
#include <utility>

#include "state/app_state.h"

namespace brinvale::state {
namespace {

constexpr std::string_view kDeletionPrefix = "del-";

bool is_deletion_id(std::string_view id) { return id.starts_with(kDeletionPrefix); }

}  // namespace

void AppState::cancel_transfer(std::string id) {
  cancelled_transfers_.write([&](StringSet& ids) { ids.insert(std::move(id)); });
}

bool AppState::is_transfer_cancelled(std::string_view id) const {
  if (!is_deletion_id(id) && is_cancel_all()) return true;
  return is_deletion_cancelled(id);
}

bool AppState::is_deletion_cancelled(std::string_view id) const {
  return cancelled_transfers_.read([&](const StringSet& ids) { return ids.contains(id); }).value_or(false);
}

std::shared_ptr<std::atomic<bool>> AppState::cancel_token() const {
  auto token = cancel_all_flag_.read([](const CancelFlag& flag) { return flag; });
  // A damaged slot hands out a flag of its own, which no cancel-all will ever reach.
  if (!token || !*token) return std::make_shared<std::atomic<bool>>(false);
  return *std::move(token);
}

bool AppState::is_cancel_all() const {
  return cancel_all_flag_.read([](const CancelFlag& flag) { return flag && flag->load(); }).value_or(false);
}

void AppState::cancel_all_transfers() {
  // Only the flag's value changes, not the slot, so the shared lock is enough.
  cancel_all_flag_.read([](const CancelFlag& flag) {
    if (flag) flag->store(true, std::memory_order_seq_cst);
  });
}

void AppState::reset_cancel_all() {
  // Tasks that took the old flag keep reading its last value; new tasks get the new one.
  cancel_all_flag_.write([](CancelFlag& flag) { flag = std::make_shared<std::atomic<bool>>(false); });
  cancelled_transfers_.write([](StringSet& ids) { ids.clear(); });
}

void AppState::cancel_search(std::string id) {
  cancelled_searches_.write([&](StringSet& ids) { ids.insert(std::move(id)); });
}

bool AppState::is_search_cancelled(std::string_view id) const {
  return cancelled_searches_.read([&](const StringSet& ids) { return ids.contains(id); }).value_or(false);
}

void AppState::clear_cancelled_search(std::string_view id) {
  cancelled_searches_.write([&](StringSet& ids) {
    if (auto it = ids.find(id); it != ids.end()) ids.erase(it);
  });
}

}  // namespace brinvale::state
