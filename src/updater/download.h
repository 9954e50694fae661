#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/json.h"
#include "base/text_error.h"
#include "updater/settings.h"

namespace brinvale::updater {

// A download that failed or was cancelled; what() is the answer text.
class UpdateDownloadFailed : public TextError {
 public:
  using TextError::TextError;
};

// The name the download is stored under: the last piece of the address's path (query cut,
// trailing "/" removed, only ASCII letters, digits, ".", "_" and "-", no leading dot) when it
// ends with an installer or archive extension, else "Brinvale-Linux-v{version}.AppImage".
std::string sanitize_update_filename(std::string_view url, std::string_view safe_version);

// Removes every folder "brinvale-update-v*" of `temp` but `keep` (links and files stay).
// Every failure is ignored.
void prune_stale_update_dirs(const std::filesystem::path& temp, const std::string& keep);

// Makes `dir` a folder of this user that no one else may enter: created with mode 0700, or,
// when it exists, a real folder (not a link) owned by this user, its mode narrowed to 0700.
// Throws std::runtime_error naming what is wrong.
void ensure_private_dir(const std::filesystem::path& dir);

// The installer inside an unpacked archive: a ".app" folder or an installer file of a folder
// before anything in its sub-folders, in listing order; linked folders are not entered.
std::optional<std::filesystem::path> find_extracted_installer(const std::filesystem::path& dir);

// Whether `signature` (Base64 of an Ed25519 signature) signs the file's bytes under the PEM
// public key. False for an empty key, a malformed signature or key, or a file that cannot be read.
bool package_signature_valid(const std::filesystem::path& file, std::string_view signature,
                             const std::string& public_key_pem);

// The progress payload of "app:update-progress".
app::Json progress_json(std::uint64_t downloaded, std::uint64_t total, unsigned percent, std::string_view phase,
                        std::string_view message);

struct DownloadRequest {
  std::string url;
  std::string version;                   // the offered version ("latest" when unknown)
  std::optional<std::string> signature;  // of the release record
  std::string app_version;               // for the user agent
  std::filesystem::path temp;            // the temporary folder
};

struct DownloadHooks {
  std::function<void(const app::Json& progress)> emit;
  const std::atomic<bool>* cancel = nullptr;
  // Unpacks the archive into the folder; throws UpdateDownloadFailed with the text.
  std::function<void(const std::filesystem::path& archive, const std::filesystem::path& into)> extract;
  // Opens the installer; answers whether the program ends itself; throws UpdateDownloadFailed.
  std::function<bool(const std::filesystem::path& installer)> launch;
};

// Downloads the package into "brinvale-update-v{version}" of the temporary folder (through
// "{name}.part"), checks its signature before anything else touches it, unpacks an archive and
// opens the installer. Answers the path opened; throws UpdateDownloadFailed.
std::filesystem::path download_and_install(const UpdateSettings& settings, const DownloadRequest& request,
                                           const DownloadHooks& hooks);

}  // namespace brinvale::updater
