/*
 * Fetches an update package over HTTP, checks its signature and hands the installer to the
 * caller's launch hook. download_and_install drives it all: it validates the address, prunes older
 * version folders, makes a private one, and streams the body through a ResponseSink into a
 * PartFile. The sink's two callbacks and the code after the transfer share the status, the byte
 * counts and the part file as captured locals. Only a finished file that passes
 * package_signature_valid gets its final name, and only then may it be unpacked and searched.
 * Refused addresses, network errors and disk errors leave as UpdateDownloadFailed, while progress
 * goes out through the emit hook.
 */
#include "updater/download.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/base64.h"
#include "base/ascii_case.h"
#include "base/utf8.h"
#include "updater/http_client.h"
#include "updater/url_rules.h"
#include "updater/version.h"

namespace brinvale::updater {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passed to the HTTP client, which applies it to each hop on its own, body included, so a redirect
// starts the ten minutes afresh.
constexpr std::chrono::milliseconds kDownloadTimeLimit = std::chrono::seconds(600);
constexpr auto kProgressEvery = std::chrono::milliseconds(45);
constexpr const char* kFolderPrefix = "brinvale-update-v";
constexpr const char* kSignatureFailed = "Update package signature check failed";

// Suffixes are compared with lower-cased names, so they must be lower case here. Archives appear
// in this list but not in the next one, because an archive found inside an unpacked archive is not
// unpacked again.
constexpr std::string_view kDownloadNames[] = {".exe", ".msi", ".dmg", ".pkg", ".appimage",
                                               ".deb", ".rpm", ".zip", ".tar.gz"};
constexpr std::string_view kInstallerFiles[] = {".exe", ".msi", ".dmg", ".pkg", ".appimage", ".deb", ".rpm"};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

template <std::size_t N>
bool ends_with_any(std::string_view lowered, const std::string_view (&suffixes)[N]) {
  for (auto suffix : suffixes) {
    if (lowered.ends_with(suffix)) return true;
  }
  return false;
}

std::string errno_text(int error) { return std::strerror(error); }

// The partial file, closed (and removed unless kept) when it goes.
class PartFile {
 public:
  explicit PartFile(stdfs::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw UpdateDownloadFailed("Failed to create temporary update file: " + errno_text(errno));
  }
  ~PartFile() {
    close();
    if (!kept_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // A write may take fewer bytes than offered, so the rest is offered again until nothing is left.
  // An interrupted call is repeated, and a result of 0 is reported as a full disk because errno
  // says nothing then.
  void write(std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw UpdateDownloadFailed("Failed to write update chunk to disk: " + errno_text(n < 0 ? errno : ENOSPC));
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void finish() {
    if (::fsync(fd_) != 0) throw UpdateDownloadFailed("Failed to flush downloaded update file: " + errno_text(errno));
    if (::close(fd_) != 0) {
      // The descriptor counts as gone even when close reports an error; without this the
      // destructor would close the same number again.
      fd_ = -1;
      throw UpdateDownloadFailed("Failed to flush downloaded update file: " + errno_text(errno));
    }
    fd_ = -1;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void keep() { kept_ = true; }
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Files of a folder are looked at first and its sub-folders only after the listing ends, so
// "z.deb" beside a folder "a" wins over "a/b.deb". A folder that cannot be listed counts as empty.
std::optional<stdfs::path> search_installer(const stdfs::path& dir, int depth) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<stdfs::path> folders;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path path = it->path();
    const std::string lowered = ascii_lowercase(to_utf8_lossy(path.filename().native()));
    std::error_code kind;
    if (stdfs::is_directory(path, kind)) {
      if (lowered.ends_with(".app")) return path;
      if (!stdfs::is_symlink(path, kind)) folders.push_back(path);  // a linked folder may lead in a circle
    } else if (ends_with_any(lowered, kInstallerFiles)) {
      return path;
    }
  }
  // The top folder has depth 0, so folders down to depth 32 are listed but nothing below them.
  if (depth >= 32) return std::nullopt;
  for (const auto& folder : folders) {
    if (auto found = search_installer(folder, depth + 1)) return found;
  }
  return std::nullopt;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The file's bytes mapped for reading, for the signature check (never read whole into memory).
class MappedFile {
 public:
  explicit MappedFile(const stdfs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::size_t>(st.st_size);
      // mmap refuses a length of 0, so an empty file counts as read without a mapping.
      if (size_ == 0) {
        ok_ = true;
      } else {
        // The mapping outlives the descriptor, so the file can be closed right after.
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
          data_ = static_cast<const unsigned char*>(data);
          ok_ = true;
        }
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Ask this before using data() and size(): after a failed mapping size() still holds the file's
  // length while data() points at no such bytes.
  bool ok() const { return ok_; }
  const unsigned char* data() const { return data_ != nullptr ? data_ : reinterpret_cast<const unsigned char*>(""); }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// Stays at 99 at most, leaving 100 for the events sent after the transfer: 50 of 200 bytes gives
// 5000 / 200 = 25, while 200 of 200 gives 100 and is cut to 99. An unknown total gives 0, and a
// count too large to multiply by 100 is clamped instead of wrapping.
unsigned percent_of(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = downloaded > max / 100 ? max : downloaded * 100;
  return static_cast<unsigned>(std::min<std::uint64_t>(99, scaled / total));
}

}  // namespace

// For an address ending in "/a/My%20App.zip?x=1" the query and folders are cut, the "%" is dropped
// without decoding the escape, and "My20App.zip" remains. The suffix test ignores case, but the
// name keeps its own.
std::string sanitize_update_filename(std::string_view url, std::string_view safe_version) {
  std::string_view rest = url.substr(0, url.find('?'));
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (const auto slash = rest.rfind('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  std::string name;
  for (char c : rest) {
    if (is_name_char(c)) name.push_back(c);
  }
  // A name made only of dots is erased whole. ".deb" becomes "deb", matches no suffix and takes
  // the fallback name.
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  const std::string lowered = ascii_lowercase(name);
  if (name.size() >= 4) {
    for (auto suffix : kDownloadNames) {
      if (lowered.ends_with(suffix)) return name;
    }
  }
  return "Brinvale-Linux-v" + std::string(safe_version) + ".AppImage";
}

void prune_stale_update_dirs(const stdfs::path& temp, const std::string& keep) {
  std::error_code ec;
  stdfs::directory_iterator it(temp, ec);
  if (ec) return;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !name.starts_with(kFolderPrefix) || name == keep) continue;
    std::error_code kind;
    if (it->symlink_status(kind).type() == stdfs::file_type::directory) {
      std::error_code ignored;
      stdfs::remove_all(it->path(), ignored);
    }
  }
}

void ensure_private_dir(const stdfs::path& dir) {
  if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create '" + dir.string() + "': " + errno_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) throw std::runtime_error("cannot examine '" + dir.string() + "': " + errno_text(errno));
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("'" + dir.string() + "' is not a folder");
  if (st.st_uid != ::geteuid()) throw std::runtime_error("'" + dir.string() + "' belongs to another user");
  // The mask takes in the set-id and sticky bits, so any mode other than exactly 0700 is
  // corrected, including one the umask narrowed at creation.
  if ((st.st_mode & 07777) != S_IRWXU && ::chmod(dir.c_str(), S_IRWXU) != 0) {
    throw std::runtime_error("cannot make '" + dir.string() + "' private: " + errno_text(errno));
  }
}

std::optional<stdfs::path> find_extracted_installer(const stdfs::path& dir) { return search_installer(dir, 0); }

bool package_signature_valid(const stdfs::path& file, std::string_view signature, const std::string& public_key_pem) {
  if (public_key_pem.empty()) return false;
  const auto raw = app::base64_decode(signature);
  if (!raw || raw->size() != 64) return false;
  // The BIO reads the PEM text in place, so the string must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())),
                                                &BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return false;
  const MappedFile bytes(file);
  if (!bytes.ok()) return false;
  std::unique_ptr<EVP_MD_CTX, PkeyDeleter> ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, hence the null one, and OpenSSL verifies it only in a single
  // call over the whole message, which is what the mapping supplies.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Errors may come back as negative values, so only 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), raw->data(), raw->size(), bytes.data(), bytes.size()) == 1;
}

app::Json progress_json(std::uint64_t downloaded, std::uint64_t total, unsigned percent, std::string_view phase,
                        std::string_view message) {
  app::Json out;
  app::make_object(out, 5);
  out["downloadedBytes"] = downloaded;
  out["totalBytes"] = total;
  out["percent"] = percent;
  out["phase"] = phase;
  out["message"] = message;
  return out;
}

stdfs::path download_and_install(const UpdateSettings& settings, const DownloadRequest& request,
                              const DownloadHooks& hooks) {
  std::string url;
  try {
    url = validate_download_url(request.url, settings);
  } catch (const UrlRefused& e) {
    throw UpdateDownloadFailed(e.what());
  }
  const std::string safe_version = sanitize_version(request.version);
  const std::string file_name = sanitize_update_filename(url, safe_version);
  const std::string folder_name = kFolderPrefix + safe_version;
  prune_stale_update_dirs(request.temp, folder_name);
  const stdfs::path folder = request.temp / folder_name;
  try {
    ensure_private_dir(folder);
  } catch (const std::exception& e) {
    throw UpdateDownloadFailed(std::string("Failed to create temporary update directory: ") + e.what());
  }
  const stdfs::path installer = folder / file_name;
  // Kept in the same folder as the final name, so the later rename stays within one file system.
  const stdfs::path partial = folder / (file_name + ".part");
  hooks.emit(progress_json(0, 0, 0, "downloading", "Connecting to download Brinvale v" + safe_version + "..."));

  std::optional<HttpClient> client;
  try {
    client.emplace(kDownloadTimeLimit, request.app_version, settings.ca_file);
  } catch (const std::exception& e) {
    throw UpdateDownloadFailed(std::string("Failed to initialize HTTP client: ") + e.what());
  }
  long status = 0;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  // Declared outside the callbacks so that a throw from any later step destroys it and removes the
  // partial file, until keep() is called.
  std::optional<PartFile> part;
  Clock::time_point last_event = Clock::now();
  ResponseSink sink{[&](const ResponseHead& head) {
                      status = head.status;
                      // Ends the transfer without an exception; get() returns normally and the
                      // status is judged after it.
                      if (status < 200 || status > 299) return false;
                      total = head.content_length.value_or(0);
                      part.emplace(partial);
                      last_event = Clock::now();
                      return true;
                    },
                    [&](std::string_view piece) {
                      if (hooks.cancel != nullptr && hooks.cancel->load(std::memory_order_seq_cst)) {
                        part.reset();  // closed and removed
                        hooks.emit(progress_json(downloaded, total, 0, "cancelled", "Update download cancelled."));
                        // get() catches this around the library's C code and throws it again, so
                        // it reaches the caller unchanged by the handler below.
                        throw UpdateDownloadFailed("Update download cancelled");
                      }
                      part->write(piece);
                      downloaded += piece.size();
                      if (Clock::now() - last_event >= kProgressEvery) {
                        last_event = Clock::now();
                        hooks.emit(progress_json(downloaded, total, percent_of(downloaded, total), "downloading",
                                                 "Downloading Brinvale v" + safe_version + "..."));
                      }
                      return true;
                    }};
  try {
    client->get(url, {}, [&](const std::string& hop) { validate_download_url(hop, settings); }, sink);
  } catch (const HttpError& e) {
    if (e.body_started()) throw UpdateDownloadFailed(std::string("Network error while downloading update: ") + e.what());
    throw UpdateDownloadFailed(std::string("Failed to start update download: ") + e.what());
  }
  if (status < 200 || status > 299) throw UpdateDownloadFailed("Download failed with HTTP status " + std::to_string(status));
  // A 2xx status means the head callback ran to its end, so `part` holds a file even when the body
  // was empty.
  part->finish();
  // Nothing downloaded is renamed, unpacked or opened before its signature is checked.
  if (!request.signature || !package_signature_valid(partial, *request.signature, settings.signing_public_key)) {
    throw UpdateDownloadFailed(kSignatureFailed);  // the partial file goes with `part`
  }
  std::error_code ignored;
  stdfs::remove(installer, ignored);
  std::error_code renamed;
  stdfs::rename(partial, installer, renamed);
  if (renamed) throw UpdateDownloadFailed("Failed to finalize update file: " + renamed.message());
  part->keep();

  stdfs::path to_open = installer;
  const std::string lowered = ascii_lowercase(file_name);
  if (lowered.ends_with(".zip") || lowered.ends_with(".tar.gz")) {
    hooks.emit(progress_json(downloaded, downloaded, 99, "extracting", "Extracting update package..."));
    const stdfs::path extracted = folder / "extracted";
    // Clears what an earlier try unpacked, which the search could otherwise return in place of the
    // new installer.
    stdfs::remove_all(extracted, ignored);
    std::error_code made;
    stdfs::create_directories(extracted, made);
    if (made) throw UpdateDownloadFailed("Failed to create extraction directory: " + made.message());
    hooks.extract(installer, extracted);
    // When nothing suitable is found, the archive itself is opened.
    if (auto found = find_extracted_installer(extracted)) to_open = *found;
  }
  hooks.emit(progress_json(downloaded, downloaded, 100, "installing", "Launching installer and restarting Brinvale..."));
  // True means the program ends itself, so the closing event is sent only when it keeps running.
  if (!hooks.launch(to_open)) {
    hooks.emit(progress_json(downloaded, downloaded, 100, "completed",
                             "Update package opened \u2014 follow the installer prompts to finish updating."));
  }
  return to_open;
}

}  // namespace brinvale::updater
