/*
 * Puts the reading, writing and removing of the vault file on the runtime's blocking pool. Each
 * command hands over one callable that does the file work and a second that turns its result into
 * the answer.
 */
#include "commands/vault.h"

#include <optional>
#include <string>

#include "app/app_handle.h"
#include "commands/blocking_answer.h"
#include "connections/vault_file.h"

namespace brinvale::commands::vault {
namespace {

using app::Answer;

constexpr const char* kTaskFailed = "Vault worker task failed: {}";

}  // namespace

Answer vault_load_file(app::Invocation& call) {
  return answer_from_blocking_pool(call.app.runtime(), kTaskFailed, [] { return connections::load_vault_file(); },
                                   [](const std::optional<std::string>& text) {
                                     // A missing file answers null and an empty file an empty
                                     // string, so the two stay distinct.
                                     return text ? Answer::value(app::Json(*text)) : Answer::null();
                                   });
}

Answer vault_save_file(app::Invocation& call) {
  // The closure must own this text: save_vault_file takes only a view of it.
  auto content = call.args.required<std::string>("content");
  return answer_from_blocking_pool(
      call.app.runtime(), kTaskFailed, [content = std::move(content)] { connections::save_vault_file(content); },
      [] { return Answer::null(); });
}

Answer vault_delete_file(app::Invocation& call) {
  return answer_from_blocking_pool(call.app.runtime(), kTaskFailed, [] { connections::delete_vault_file(); },
                                   [] { return Answer::null(); });
}

}  // namespace brinvale::commands::vault
