/*
 * Runs the profile and secret commands on the blocking pool. Each command reads its arguments from
 * the call, moves them into a piece of work for the connections code and names a function that
 * turns the result into an answer. on_pool joins the two, so the commands share one way of waiting
 * and one text for a failed task.
 */
#include "commands/keychain.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "commands/blocking_answer.h"
#include "connections/keychain.h"
#include "connections/profile_store.h"

namespace brinvale::commands::keychain {
namespace {

using app::Answer;
using connections::SavedConnectionProfile;

constexpr const char* kTaskFailed = "Keychain worker task failed: {}";

// The work receives nothing from the call, so it must own what it uses: arguments are read
// beforehand and captured by value. A missing or malformed argument therefore fails before
// anything is queued.
template <class Fn, class ToAnswer>
Answer on_pool(app::Invocation& call, Fn work, ToAnswer to_answer) {
  return answer_from_blocking_pool(call.app.runtime(), kTaskFailed, std::move(work), std::move(to_answer));
}

// Takes no parameter because it follows work that returns nothing, as in keychain_delete_profile;
// the two below take the result of the work.
Answer null() { return Answer::null(); }
Answer number(std::uint64_t count) { return Answer::value(app::Json(count)); }
Answer profile(const SavedConnectionProfile& p) { return Answer::value(connections::profile_json(p)); }

}  // namespace

Answer keychain_list_profiles(app::Invocation& call) {
  return on_pool(call, [] { return connections::load_profiles(); },
                 [](const std::vector<SavedConnectionProfile>& list) {
                   return Answer::value(connections::profiles_json(list));
                 });
}

Answer keychain_save_profile(app::Invocation& call) {
  auto record = call.args.required<SavedConnectionProfile>("profile");
  // An absent secret reaches save_profile as an empty optional, distinct from a secret that is an
  // empty string.
  auto secret = call.args.optional<std::string>("secret");
  return on_pool(
      call, [record = std::move(record), secret = std::move(secret)] { return connections::save_profile(record, secret); },
      profile);
}

Answer keychain_delete_profile(app::Invocation& call) {
  auto id = call.args.required<std::string>("id");
  return on_pool(call, [id = std::move(id)] { connections::delete_profile(id); }, null);
}

Answer keychain_rename_profile(app::Invocation& call) {
  auto id = call.args.required<std::string>("id");
  auto new_name = call.args.required<std::string>("newName");
  // The answer is the profile that rename_profile returns, so the caller sees the record after the
  // change.
  return on_pool(
      call, [id = std::move(id), new_name = std::move(new_name)] { return connections::rename_profile(id, new_name); },
      profile);
}

Answer keychain_rename_group(app::Invocation& call) {
  auto old_name = call.args.required<std::string>("oldName");
  auto new_name = call.args.required<std::string>("newName");
  return on_pool(
      call,
      [old_name = std::move(old_name), new_name = std::move(new_name)] {
        return connections::rename_group(old_name, new_name);
      },
      number);
}

Answer keychain_import_profiles(app::Invocation& call) {
  auto profiles = call.args.required<std::vector<SavedConnectionProfile>>("profiles");
  auto replace_existing = call.args.required<bool>("replaceExisting");
  // mutable lets the list be moved out of the capture; in a const lambda std::move would quietly
  // copy it. The work can therefore run only once, as a second run would find the list already
  // moved from.
  return on_pool(
      call,
      [profiles = std::move(profiles), replace_existing]() mutable {
        return connections::import_profiles(std::move(profiles), replace_existing);
      },
      number);
}

Answer keychain_get_secret(app::Invocation& call) {
  auto id = call.args.required<std::string>("id");
  // No secret answers null, while a stored empty one answers "", so the caller can tell the two
  // apart.
  return on_pool(call, [id = std::move(id)] { return connections::keychain::get_secret(id); },
                 [](const std::optional<std::string>& secret) {
                   return secret ? Answer::value(app::Json(*secret)) : Answer::null();
                 });
}

}  // namespace brinvale::commands::keychain
