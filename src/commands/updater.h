#pragma once

#include <atomic>

#include "app/dispatcher.h"

namespace brinvale::commands::updater {

// Set by app_cancel_update_download; the running update download clears it when it starts
// and tests it after each chunk it receives.
inline std::atomic<bool> UPDATE_CANCEL_FLAG{false};
// True while an update download runs: one at a time in the process.
inline std::atomic<bool> UPDATE_IN_PROGRESS{false};

// Asks the update service whether a newer release exists: an UpdateCheckResult record.
app::Answer app_check_for_updates(app::Invocation& call);

// The host of this build's update service (what the check asks), or null for a build that
// has none.
app::Answer app_get_update_service(app::Invocation& call);

// Downloads the release's package (downloadUrl, version, signature), checks its signature,
// unpacks an archive and opens the installer: answers the path opened.
app::Answer app_download_and_install_update(app::Invocation& call);

app::Answer app_cancel_update_download(app::Invocation& call);

}  // namespace brinvale::commands::updater
