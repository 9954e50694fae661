/*
 * Carries out transfer cancellation and the application's exit directly on AppState, without
 * handing work to a pool. The exit command goes through exit_application, which needs no
 * Invocation and so also serves callers that have none.
 */
#include "commands/immediate.h"

#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "state/app_state.h"

namespace brinvale::commands::sftp {
namespace {
constexpr const char* kTarget = "commands::sftp";
}

app::Answer sftp_cancel_transfer(app::Invocation& call) {
  auto transfer_id = call.args.required<std::string>("transferId");
  app::logging::info(kTarget, "Command sftp_cancel_transfer: transfer_id='{}'", transfer_id);
  call.state.cancel_transfer(transfer_id);
  return app::Answer::null();
}

app::Answer sftp_cancel_all_transfers(app::Invocation& call) {
  app::logging::info(kTarget, "Command sftp_cancel_all_transfers: stopping all active transfers");
  call.state.cancel_all_transfers();
  return app::Answer::null();
}

app::Answer sftp_reset_cancel_transfers(app::Invocation& call) {
  call.state.reset_cancel_all();
  return app::Answer::null();
}

app::Answer exit_app(app::Invocation& call) {
  app::logging::debug(kTarget, "exit_app invoked. Cleaning up active watchers and exiting application.");
  // The exit is only requested, so control comes back here and the command still answers null.
  exit_application(call.app, call.state);
  return app::Answer::null();
}

void exit_application(app::AppHandle& app, state::AppState& state) {
  // nullopt in place of a session id widens the stop to all sessions. It comes before the exit
  // request, since after that the application may already be ending.
  state.stop_edits_and_watchers(std::nullopt);
  app.request_exit(0);
}

}  // namespace brinvale::commands::sftp
