/*
 * Runs three file dialog commands: choosing a private key, saving a text and reading one. Each
 * builds a request, and with_chosen_file shows it and sorts the outcome into a refusal, no choice
 * or a path for the callback. Saving and reading then pass their file work to the blocking pool
 * through on_pool, which turns an OperationError from the helpers into the answer's error text.
 * Start folders fall back from a preferred subfolder to the home folder, and to none without a
 * home.
 */
#include "commands/dialog.h"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/paths.h"
#include "base/ascii_case.h"
#include "base/operation_error.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "app/blocking.h"
#include "local/fd.h"

namespace brinvale::commands::dialog {
namespace {

using app::Answer;
using app::FileDialogRequest;
namespace stdfs = std::filesystem;

// The error_code overload does not throw for a path that is missing or cannot be examined; it
// gives false.
bool is_folder(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_directory(path, ec);
}

std::optional<stdfs::path> known_home() {
  stdfs::path home = app::home_dir();
  // A home of "/" counts as no home, so the dialog then gets no start folder.
  if (home.empty() || home == "/") return std::nullopt;
  return home;
}

// File names need not be valid UTF-8. Malformed bytes become U+FFFD in the answer, and such a text
// no longer spells the real name.
Answer path_answer(const stdfs::path& path) { return Answer::value(app::Json(to_utf8_lossy(path.native()))); }

// The dialog's answer, or the host's refusal as the command's error.
template <class OnChosen>
Answer with_chosen_file(app::Invocation& call, const FileDialogRequest& request, OnChosen on_chosen) {
  std::optional<stdfs::path> chosen;
  try {
    // Only the dialog itself is inside the try. The callback runs after it, so its exceptions are
    // not mistaken for a refusal.
    chosen = call.app.choose_file(request);
  } catch (const OperationError& e) {
    return Answer::error(e.what());
  }
  // No choice is not an error: the command answers null.
  if (!chosen) return Answer::null();
  return on_chosen(*chosen);
}

void write_text(const stdfs::path& path, const std::string& content) {
  auto file = local::open_local_file(path.native(), local::LocalOpen::CreateOrTruncate);
  // Only builds the exception; each caller throws it, which keeps the exits visible in the code
  // below.
  auto fail = [&](const std::string& reason) {
    return OperationError(fmt::format("Failed to write file to {}: {}", to_utf8_lossy(path.native()), reason));
  };
  if (!file.ok()) throw fail(file.reason(local::errno_text));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  if (auto error = file.fd.write_all({bytes, content.size()})) throw fail(*error);
  // Closed explicitly because some file systems report a failed write only at this point, and a
  // destructor could not pass that on.
  if (auto error = file.fd.close()) throw fail(*error);
}

std::string read_text(const stdfs::path& path) {
  auto file = local::open_local_file(path.native(), local::LocalOpen::Read);
  auto fail = [](const std::string& reason) { return OperationError(fmt::format("Failed to read file: {}", reason)); };
  if (!file.ok()) throw fail(file.reason(local::errno_text));
  std::string content;
  std::uint8_t buffer[65536];
  // Reads until a call delivers zero bytes, which marks the end of the file. The size is not asked
  // for beforehand, so `content` grows as blocks arrive.
  for (;;) {
    std::size_t got = 0;
    if (auto error = file.fd.read_some(buffer, got)) throw fail(*error);
    if (got == 0) break;
    content.append(reinterpret_cast<const char*>(buffer), got);
  }
  // Checked once over the whole content, because a character may straddle two blocks: C3 can end
  // one and A9 begin the next.
  if (!is_valid_utf8(content)) throw fail("stream did not contain valid UTF-8");
  return content;
}

// Runs the file work on the blocking pool: its text is the answer, its OperationError the
// error.
template <class Fn>
Answer on_pool(app::Invocation& call, Fn work, const char* task_failed) {
  auto result = on_blocking_pool(call.app.runtime(), std::move(work));
  try {
    return Answer::value(app::Json(result.get()));
  } catch (const OperationError& e) {
    return Answer::error(e.what());
  } catch (const std::exception&) {
    // Any other exception gets the fixed text, and its own message is dropped.
    return Answer::error(task_failed);
  }
}

std::vector<app::FileFilter> key_filters() {
  // The size must match the indices filled in below.
  std::vector<app::FileFilter> filters(3);
  filters[0].name = "All SSH Key Files (*.*, id_ed25519, id_rsa, *.pem, *.ppk)";
  filters[0].extensions.push_back("*");  // also names without an extension, such as id_rsa
  filters[1].name = "PEM & Key Files (*.pem, *.key, *.ppk)";
  for (const char* extension : {"pem", "key", "ppk"}) filters[1].extensions.push_back(extension);
  filters[2].name = "PuTTY Private Keys (*.ppk)";
  filters[2].extensions.push_back("ppk");
  return filters;
}

}  // namespace

stdfs::path private_key_for(const stdfs::path& chosen) {
  const std::string extension = chosen.extension().string();
  // The extension includes its dot, so ".pub" has length 4. The length test also keeps substr(1)
  // away from an empty extension, where it would throw. Case is ignored, so "KEY.PUB" qualifies.
  if (extension.size() != 4 || ascii_lowercase(std::string_view(extension).substr(1)) != "pub") return chosen;
  stdfs::path key = chosen;
  // Removes just the last extension: "id_rsa.pub" becomes "id_rsa", and "a.pem.pub" becomes
  // "a.pem".
  key.replace_extension();
  std::error_code ec;
  // Without a regular file of that name beside it, the chosen path stands.
  return stdfs::is_regular_file(key, ec) ? key : chosen;
}

// Empty pieces are kept: "pem, key,," gives "pem", "key" and two empty strings, and an empty text
// gives one empty string.
std::vector<std::string> split_extensions(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto comma = text.find(',');
    // Without a comma, substr takes the whole rest, which is how the last piece is added before
    // the return.
    pieces.emplace_back(trim_white_space(text.substr(0, comma)));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

std::vector<app::FileFilter> optional_filter(const std::optional<std::string>& name,
                                             const std::optional<std::string>& extensions) {
  std::vector<app::FileFilter> filters;
  // A name without extensions, or the reverse, gives no filter at all.
  if (name && extensions) filters.push_back(app::FileFilter{*name, split_extensions(*extensions)});
  return filters;
}

std::optional<stdfs::path> key_start_folder(const std::optional<stdfs::path>& home) {
  if (!home) return std::nullopt;
  // The subfolder is used only if it exists now; otherwise the dialog starts in the home folder.
  return is_folder(*home / ".ssh") ? *home / ".ssh" : *home;
}

std::optional<stdfs::path> document_start_folder(const std::optional<stdfs::path>& home) {
  if (!home) return std::nullopt;
  return is_folder(*home / "Downloads") ? *home / "Downloads" : *home;
}

Answer pick_key_file(app::Invocation& call) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::OpenFile;
  request.title = "Select Private Key File (OpenSSH / PuTTY)";
  request.start_folder = key_start_folder(known_home());
  request.filters = key_filters();
  // Choosing a public key answers the path of its private key where one is found. This check runs
  // on the command's task, not on the pool.
  return with_chosen_file(call, request, [](const stdfs::path& chosen) { return path_answer(private_key_for(chosen)); });
}

Answer save_file_dialog(app::Invocation& call) {
  auto default_name = call.args.optional<std::string>("defaultName");
  auto content = call.args.required<std::string>("content");
  auto filter_name = call.args.optional<std::string>("filterName");
  auto filter_ext = call.args.optional<std::string>("filterExt");
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::SaveFile;
  request.title = "Save File";
  request.proposed_name = default_name;
  request.start_folder = document_start_folder(known_home());
  request.filters = optional_filter(filter_name, filter_ext);
  // Capturing by reference works because with_chosen_file calls the callback before it returns. It
  // calls it at most once, so `content` can be moved into the pool's closure.
  return with_chosen_file(call, request, [&](const stdfs::path& chosen) {
    return on_pool(
        call,
        [chosen, content = std::move(content)] {
          write_text(chosen, content);
          // Reached only after the write and the close succeeded, so a path in the answer means
          // the text was written.
          return to_utf8_lossy(chosen.native());
        },
        "Failed to write file: background task failed");
  });
}

Answer pick_and_read_file(app::Invocation& call) {
  auto filter_name = call.args.optional<std::string>("filterName");
  auto filter_ext = call.args.optional<std::string>("filterExt");
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::OpenFile;
  request.title = "Select File";
  request.start_folder = document_start_folder(known_home());
  request.filters = optional_filter(filter_name, filter_ext);
  // The answer holds the file's text alone; the chosen path is not returned.
  return with_chosen_file(call, request, [&](const stdfs::path& chosen) {
    return on_pool(
        call, [chosen] { return read_text(chosen); },
        "Failed to read file: background task failed");
  });
}

}  // namespace brinvale::commands::dialog
