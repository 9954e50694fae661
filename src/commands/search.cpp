/*
 * Runs a remote search to its end and answers all its rows at once; the cancel command reaches a
 * search through AppState by its search id.
 */
#include "commands/search.h"

#include <string>

#include "search/remote_search.h"
#include "state/app_state.h"

namespace brinvale::commands::sftp_search {

using app::Answer;

Answer sftp_search_remote(app::Invocation& call) {
  const auto query = call.args.required<search::RemoteSearchQuery>("query");
  // Starts as an array, so a search without hits answers [].
  app::Json rows = app::Json::array();
  for (const auto& row : search::search_remote(call.state, query)) rows.push_back(row);
  return Answer::value(std::move(rows));
}

Answer sftp_cancel_search(app::Invocation& call) {
  call.state.cancel_search(call.args.required<std::string>("searchId"));
  return Answer::null();
}

}  // namespace brinvale::commands::sftp_search
