/*
 * Answers the update commands: checking for a release, naming the update service, downloading and
 * opening an installer, and cancelling a download. Two shared atomic flags link the calls: one
 * admits a single download at a time, the other carries a cancel request to it. The download
 * itself works through hooks set here for progress, cancellation, unpacking and launching.
 */
#include "commands/updater.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_handle.h"
#include "app/config.h"
#include "app/launcher.h"
#include "app/paths.h"
#include "app/process.h"
#include "app/runtime.h"
#include "base/ascii_case.h"
#include "base/utf8.h"
#include "commands/immediate.h"
#include "local/error.h"
#include "state/app_state.h"
#include "tools/archive.h"
#include "updater/check.h"
#include "updater/download.h"
#include "updater/url_rules.h"

namespace brinvale::commands::updater {
namespace {

namespace stdfs = std::filesystem;
namespace up = brinvale::updater;

constexpr auto kExitDelay = std::chrono::milliseconds(650);

// Releases the in-progress flag on every way out of the download.
struct InProgress {
  ~InProgress() { UPDATE_IN_PROGRESS.exchange(false, std::memory_order_seq_cst); }
};

// Opens the installer with xdg-open (one argument, no shell); an installer package or an
// application bundle ends the program a moment later through the normal exit path.
bool launch_installer_and_schedule_exit(app::AppHandle& app, const stdfs::path& installer) {
  // Any standard exception from opening becomes an UpdateDownloadFailed, the type that the
  // download command turns into an error answer.
  try {
    app::open_in_default_app(installer.string(), {"xdg-open"});
  } catch (const std::exception& e) {
    throw up::UpdateDownloadFailed(std::string("Failed to open Linux update package: ") + e.what());
  }
  const std::string name = ascii_lowercase(installer.filename().string());
  // "Setup.PKG" is compared as "setup.pkg" and schedules the exit; "Tool.AppImage" becomes
  // "tool.appimage", matches neither ending, and the program keeps running.
  if (!name.ends_with(".pkg") && !name.ends_with(".app")) return false;
  // The delay is slept in the spawned task, so this function returns at once and the command can
  // answer before the exit.
  app.runtime().spawn([&app] {
    std::this_thread::sleep_for(kExitDelay);
    commands::sftp::exit_application(app, *app.state());
  });
  return true;
}

}  // namespace

app::Answer app_check_for_updates(app::Invocation&) {
  try {
    const auto result = up::check_for_updates(up::update_settings(), app::config::version);
    return app::Answer::value(up::to_json(result));
  } catch (const up::UpdateCheckFailed& e) {
    return app::Answer::error(e.what());
  }
}

app::Answer app_get_update_service(app::Invocation&) {
  const auto host = up::update_service_host(up::update_settings());
  return host ? app::Answer::value(*host) : app::Answer::null();
}

app::Answer app_download_and_install_update(app::Invocation& call) {
  const auto url = call.args.required<std::string>("downloadUrl");
  const auto version = call.args.required<std::string>("version");
  const auto signature = call.args.optional<std::string>("signature");
  bool idle = false;
  // Test and set are one atomic step, so of two calls arriving together only one goes on.
  if (!UPDATE_IN_PROGRESS.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) {
    return app::Answer::error("An update download is already in progress");
  }
  // Created only once the flag is won; a refused call must not clear the flag of the running
  // download.
  InProgress release;
  // Clears a cancel left from earlier. Done after winning the flag, so a refused call cannot wipe
  // a cancel meant for the running download.
  UPDATE_CANCEL_FLAG.store(false, std::memory_order_seq_cst);
  up::DownloadRequest request{url, version, signature, std::string(app::config::version),
                              stdfs::absolute(app::temp_dir())};
  up::DownloadHooks hooks;
  hooks.emit = [&call](const app::Json& progress) { call.app.emit("app:update-progress", progress); };
  hooks.cancel = &UPDATE_CANCEL_FLAG;
  hooks.extract = [](const stdfs::path& archive, const stdfs::path& into) {
    // Translated because the catch around the download takes only UpdateDownloadFailed.
    try {
      brinvale::tools::extract_local_archive(archive.string(), into.string());
    } catch (const brinvale::local::LocalError& e) {
      throw up::UpdateDownloadFailed(e.what());
    }
  };
  hooks.launch = [&call](const stdfs::path& installer) { return launch_installer_and_schedule_exit(call.app, installer); };
  try {
    const stdfs::path opened = up::download_and_install(up::update_settings(), request, hooks);
    return app::Answer::value(to_utf8_lossy(opened.native()));
  } catch (const up::UpdateDownloadFailed& e) {
    return app::Answer::error(e.what());
  }
}

app::Answer app_cancel_update_download(app::Invocation&) {
  // Only raises the flag and does not wait; the download command gives its own answer.
  UPDATE_CANCEL_FLAG.store(true, std::memory_order_seq_cst);
  return app::Answer::null();
}

}  // namespace brinvale::commands::updater
