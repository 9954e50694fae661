/*
 * Computes file digests as text, for local files and for files reached through a remote session.
 * selects_md5 settles the algorithm for both, so a digest hashed here and one printed by a server
 * tool answer the same request. A local file is read in blocks into a Digest. A remote file goes
 * through calculate_remote_checksum, which tries the cheap sources first and reads the whole file
 * over the connection only when they give nothing.
 */
#include "tools/checksum.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "local/error.h"
#include "local/examine.h"
#include "tools/remote_shell.h"
#include "base/ascii_case.h"
#include "base/digest.h"
#include "base/shell_quote.h"
#include "local/fd.h"

namespace brinvale::tools {
namespace {

constexpr std::size_t kBufferSize = 65536;

std::string os_text(int error) { return std::generic_category().message(error); }

}  // namespace

// Letter case is ignored but nothing else is: "MD5" matches, while "md-5" or " md5" does not and
// so selects the other algorithm, without an error.
bool selects_md5(std::string_view algorithm) {
  if (algorithm.size() != 3) return false;
  return ascii_lowercase(algorithm) == "md5";
}

std::string calculate_local_checksum(std::string_view path, std::string_view algorithm) {
  const std::string file = local::existing_local_path(path, fmt::format("File '{}' does not exist", path)).text;
  const local::OpenedLocal opened = local::open_local_file(file, local::LocalOpen::Read);
  if (!opened.ok()) throw local::LocalError(fmt::format("Failed to open file: {}", opened.reason(os_text)));
  Digest digest(selects_md5(algorithm));
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const ssize_t got = ::read(opened.fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal can interrupt a read before it delivers data; nothing was hashed in that round,
      // so repeating it neither skips nor doubles bytes.
      if (errno == EINTR) continue;
      throw local::LocalError(fmt::format("Failed to read file: {}", os_text(errno)));
    }
    // Zero means end of file. An empty file gets here at once and yields the digest of no bytes.
    if (got == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return digest.hex();
}

std::string calculate_remote_sftp_checksum(fs::RemoteFs& fs, const std::string& path, std::string_view algorithm) {
  auto opened = fs::open_for_reading(fs, path);
  if (!opened) {
    throw std::runtime_error(fmt::format("Failed to open remote file '{}': {}", path, opened.error().text));
  }
  std::unique_ptr<fs::RemoteFile> file = std::move(opened).value();
  // The handle is released on every way out.
  struct Release {
    fs::RemoteFile& file;
    // `release` is declared after `file`, so it is destroyed first and closes the handle while the
    // object still exists. The close result is dropped because a destructor may run during an
    // exception.
    ~Release() { (void)file.close(); }
  } release{*file};
  Digest digest(selects_md5(algorithm));
  fs::StreamOptions options;  // the protocol's own chunks
  auto read = file->read_into(
      0,
      [&](std::span<const std::uint8_t> block) -> fs::RemoteStatus {
        digest.update(block.data(), block.size());
        return {};
      },
      options);
  if (!read) throw std::runtime_error(fmt::format("Failed to read remote file: {}", read.error().text));
  return digest.hex();
}

namespace {

// The digest the server's own tool printed (on standard output: a login script's warnings
// on standard error are no digest), or nothing when the command did not give one.
std::optional<std::string> server_checksum(fs::RemoteFs& fs, const std::string& path, std::string_view algorithm) {
  const auto shell = fs.shell();
  const auto command = remote_checksum_command(path, algorithm);
  if (!shell || !command) return std::nullopt;
  try {
    const auto result = shell->run(*command, std::chrono::seconds(60), fs::ShellStreams::StdoutOnly);
    // A failed run counts as no answer, so the caller falls back to reading the file.
    if (!result.succeeded()) return std::nullopt;
    return parse_checksum_output(result.output);
  } catch (const fs::ShellError&) {
    return std::nullopt;
  }
}

// The refusal of a pipe, a device or a socket; nothing when the item may be read or cannot
// be looked at (the digest then fails by itself).
std::optional<std::string> special_file_refusal(fs::RemoteFs& fs, const std::string& path) {
  try {
    const auto attrs = fs.stat(path);
    if (!attrs) return std::nullopt;
    if (const auto readable = fs::refuse_special_file(attrs.value()); !readable) {
      return fmt::format("Failed to open remote file '{}': {}", path, readable.error().text);
    }
  } catch (const fs::ChannelUnavailable&) {
  }
  return std::nullopt;
}

}  // namespace

std::string calculate_remote_checksum(fs::RemoteFs& fs, const std::string& prepared_path, std::string_view algorithm) {
  if (auto digest = fs.checksum(prepared_path, selects_md5(algorithm))) return std::move(*digest);
  // This must come before the server's tool and the read: opening a pipe without a writer would
  // block, and some devices never reach an end.
  if (auto refused = special_file_refusal(fs, prepared_path)) throw std::runtime_error(*refused);
  if (auto digest = server_checksum(fs, prepared_path, algorithm)) return std::move(*digest);
  // No tool on the server (or it failed): read the file and hash it here.
  return calculate_remote_sftp_checksum(fs, prepared_path, algorithm);
}

// The second tool runs only if the first fails, as when it is not installed. "--" keeps a path
// such as "-a" from being read as an option.
std::optional<std::string> remote_checksum_command(std::string_view prepared_path, std::string_view algorithm) {
  const auto quoted = single_quoted(prepared_path);
  if (!quoted) return std::nullopt;
  if (selects_md5(algorithm)) return fmt::format("md5sum -- {0} 2>/dev/null || md5 -q -- {0} 2>/dev/null", *quoted);
  return fmt::format("sha256sum -- {0} 2>/dev/null || shasum -a 256 -- {0} 2>/dev/null", *quoted);
}

std::optional<std::string> parse_checksum_output(std::string_view output) {
  // md5sum and sha256sum print the digest before the name, and put a backslash in front of the
  // line when they escape the name: `\ab12  x\\y` gives "ab12".
  std::string_view word = first_word(output);
  while (!word.empty() && word.front() == '\\') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

}  // namespace brinvale::tools
