/*
 * Opens an FTP session from the call's arguments, sends its progress lines out as events and
 * stores it in AppState under the id it answers.
 */
#include "commands/ftp.h"

#include <string>

#include "app/app_handle.h"
#include "fs/ftp_session.h"
#include "state/app_state.h"

namespace brinvale::commands::ftp {

app::Answer ftp_connect(app::Invocation& call) {
  brinvale::ftp::FtpSettings settings;
  settings.host = call.args.required<std::string>("host");
  settings.port = call.args.required<std::uint16_t>("port");
  settings.username = call.args.required<std::string>("username");
  const auto password = call.args.optional<std::string>("password");
  settings.password = password.value_or("");
  settings.secure = call.args.required<bool>("secure");
  settings.allow_invalid_certs = call.args.optional<bool>("allowInvalidCerts").value_or(false);
  // An absent password and an empty one both leave "" in the settings, so has_value() tells them
  // apart.
  auto session = brinvale::fs::open_ftp_session(settings, password.has_value(), [&call](const std::string& line) {
    // A progress line that cannot be sent is dropped; it must not break off the connecting.
    try {
      call.app.emit("ssh:connect_log", app::Json(line));
    } catch (...) {
    }
  });
  // Copied first, because the session is moved away on the next line.
  std::string id = session->id;
  call.state.add_ftp_session(std::move(session));
  return app::Answer::value(std::move(id));
}

}  // namespace brinvale::commands::ftp
