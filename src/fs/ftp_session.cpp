/*
 * Runs the file operations of an FTP or FTPS session, turning each into control commands and, for
 * contents, a data stream. An operation on the control connection takes its mutex, mainly through
 * Held, which also reconnects a lost connection, so a thread that holds it must not call something
 * that locks again. Failures of the client arrive as FtpError and leave through fail() as
 * RemoteError or LostFtpConnection; the second type is what makes with_retry and list_dir
 * reconnect and run once more. The server's working folder is shared state: current_dir remembers
 * the last listed folder, while login_dir stays fixed and anchors relative paths. Batches of new
 * folders prefer a pooled connection and fall back to the control connection.
 */
#include "fs/ftp_session.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "base/listing_order.h"
#include "base/uuid.h"
#include "base/white_space.h"
#include "base/digest.h"
#include "base/remote_join.h"
#include "fs/remote_path.h"

namespace brinvale::fs {
namespace {

constexpr const char* kTarget = "ftp";
// The root counts as depth 0, so folders at depth 64 are still entered and their subfolders, at
// 65, are not.
constexpr std::size_t kWalkDepthLimit = 64;

using fs::RemoteError;

// The control connection held for one operation. A connection found lost (a failure ended
// it, or the server closed it while it was idle) is replaced by a new one first, back in the
// cached folder.
class Held {
 public:
  // Waits for the mutex without a limit and keeps it until the object dies. The mutex is not
  // recursive, so code with a Held in scope must use reconnect_held(), not reconnect().
  explicit Held(ActiveFtpSession& session) : lock_(session.control->mutex), session_(session) {}
  ftp::FtpClient& client() {
    FtpControl& control = *session_.control;
    // This is checked on each call, but callers keep the reference for the whole operation, so a
    // connection lost in the middle is replaced only by the next operation or by a retry.
    if (!control.client || !control.client->usable()) {
      if (auto failed = session_.reconnect_held()) {
        // A failed reconnect throws only when there is no client at all. Otherwise the old,
        // unusable client is returned and its next command reports the failure.
        if (!control.client) throw ftp::FtpError(ftp::FtpError::Kind::Transport, "not connected: " + *failed);
      }
    }
    return *control.client;
  }

 private:
  std::unique_lock<std::timed_mutex> lock_;
  ActiveFtpSession& session_;
};

// The text a failure answers: a refused argument stands alone, everything else in `text`; a
// lost connection says so by its type.
[[noreturn]] void fail(const ftp::FtpError& e, const std::string& text) {
  if (e.kind() == ftp::FtpError::Kind::Refused) throw RemoteError(ftp::kControlCharactersText);
  // This must come before the plain RemoteError below: the retry code catches this type, so a loss
  // reported as RemoteError would not be repeated.
  if (ftp::is_lost_connection(e)) throw LostFtpConnection(text);
  throw RemoteError(text);
}

// The folder of a batch entry: trimmed, backslashes made slashes, no trailing slash.
std::string normalised_folder(const std::string& path) {
  return fs::without_trailing_slashes(fs::slashed_and_trimmed(path));
}

std::string without_trailing_slashes(std::string_view path) { return fs::without_trailing_slashes(std::string(path)); }


// Sent before each RETR and STOR, since in text mode a server may convert line ends and change the
// bytes. Here a failure ends the operation, while callers that only look at a path mostly carry
// on.
void set_binary(ftp::FtpClient& client) {
  try {
    client.type_binary();
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("FTP failed to set binary mode: {}", e.what()));
  }
}

// Reads a RETR stream to its end, each piece to `sink`; the closing reply must come.
template <class Sink>
void read_stream_on(ftp::FtpClient& client, const std::string& path, Sink&& sink, std::size_t piece) {
  std::unique_ptr<ftp::DataStream> stream;
  set_binary(client);
  try {
    stream = client.retr(path);
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to retrieve file '{}': {}", path, e.what()));
  }
  // One buffer serves the whole transfer, so the span given to the sink holds its bytes only until
  // the sink returns; a sink that keeps data must copy it.
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    std::size_t n = 0;
    try {
      n = stream->read(buffer);
    } catch (const ftp::FtpError& e) {
      fail(e, fmt::format("Failed to read file '{}': {}", path, e.what()));
    }
    if (n == 0) break;
    sink(std::span<const std::uint8_t>(buffer.data(), n));
  }
  // The end of the data alone does not prove success, as a broken transfer can end the same way.
  // Only the server's closing reply tells the two apart.
  try {
    stream->finish();
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Transfer incomplete: {}", e.what()));
  }
}

using Source = std::function<std::size_t(std::span<std::uint8_t>)>;

// STOR of what `source` gives (0: the end), each piece written as it comes.
void write_stream(ftp::FtpClient& client, const std::string& path, const Source& source, const char* store_text,
                  const char* stream_text, const char* finalize_text, std::size_t piece) {
  set_binary(client);
  std::unique_ptr<ftp::DataStream> stream;
  try {
    stream = client.stor(path);
  } catch (const ftp::FtpError& e) {
    // The three texts come from the caller, so their format is not checked at compile time. Each
    // must hold two places, first the path and then the error.
    fail(e, fmt::format(fmt::runtime(store_text), path, e.what()));
  }
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    // The source is called outside the try blocks, so what it throws reaches the caller unchanged.
    // A source that gives 0 at once still leaves an empty file, because STOR was already accepted.
    const std::size_t n = source(buffer);
    if (n == 0) break;
    try {
      stream->write(std::span<const std::uint8_t>(buffer.data(), n));
    } catch (const ftp::FtpError& e) {
      fail(e, fmt::format(fmt::runtime(stream_text), path, e.what()));
    }
  }
  try {
    stream->flush();
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to flush FTP stream for '{}': {}", path, e.what()));
  }
  try {
    stream->finish();
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format(fmt::runtime(finalize_text), path, e.what()));
  }
}

// The bytes of `data` in turn.
Source source_of(std::span<const std::uint8_t> data) {
  // The position lives in the closure, so one source can be read through only once; a repeated
  // upload needs a new one. With 20000 bytes and a buffer of 8192 it gives 8192, 8192, 3616 and
  // then 0. The span does not own the bytes, which must outlive the source.
  return [data, at = std::size_t{0}](std::span<std::uint8_t> buffer) mutable {
    const std::size_t n = std::min(buffer.size(), data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
    at += n;
    return n;
  };
}

// One walk of the tree below `root` on the control connection: CWD, PWD, LIST per folder,
// links never entered, each folder once, at most kWalkDepthLimit deep.
struct Walk {
  std::vector<std::string> folders;  // in visiting order, the root first
  std::vector<std::string> others;   // files and the rest, in discovery order
  std::vector<std::string> links;    // symbolic links: never entered, never changed
  // remove_tree deletes from this list, links included, while set_permissions takes its files from
  // `others`, which leaves links out.
  std::vector<std::string> removable;  // files, links and the rest, in discovery order
};

// Throws once `stop` answers true.
void check_stop(const std::function<bool()>& stop) {
  if (stop && stop()) throw RemoteError("stopped");
}

// Goes depth first with its own stack instead of recursion, so a folder stands in `folders` before
// everything below it, which the removal order relies on. The working folder ends up wherever the
// walk stopped; the caller has to put it back.
Walk walk_tree(ftp::FtpClient& client, const std::string& root, const std::function<bool()>& stop = {}) {
  Walk walk;
  std::set<std::string> visited;
  std::vector<std::pair<std::string, std::size_t>> stack = {{root, 0}};
  while (!stack.empty()) {
    // The pair is copied, not referenced, because pop_back destroys the element in the stack.
    auto [folder, depth] = stack.back();
    stack.pop_back();
    check_stop(stop);
    try {
      client.cwd(folder);
    } catch (const ftp::FtpError& e) {
      // A path that the client itself refuses to send ends the walk, while a folder the server
      // does not let us enter is skipped with all below it.
      if (e.kind() == ftp::FtpError::Kind::Refused) throw;
      continue;
    }
    std::string current = folder;
    try {
      current = client.pwd();
    } catch (const ftp::FtpError&) {
    }
    // Folders are compared by the name PWD gives, not by the path asked for, so one folder reached
    // by two paths is walked once. Without PWD the asked path stands in.
    if (!visited.insert(without_trailing_slashes(current)).second) {
      app::logging::info(kTarget, "[ftp] Walk of '{}': '{}' was visited already, not entered again", root, folder);
      continue;
    }
    // Noted before LIST, so a folder that can be entered but not listed still gets its own removal
    // or permission change.
    walk.folders.push_back(folder);
    std::vector<std::string> lines;
    check_stop(stop);
    try {
      // The empty argument lists the working folder. The folder's name is therefore sent with CWD
      // alone, where blanks or a leading dash cannot be read as options of the listing.
      lines = client.list("");
    } catch (const ftp::FtpError&) {
      continue;
    }
    for (const auto& line : lines) {
      auto entry = ftp::parse_ftp_list_line(line, current);
      if (!entry) continue;
      // The link test comes first: an entry marked as both link and folder must not be entered, or
      // the walk would leave the tree.
      if (entry->is_symlink) {
        walk.links.push_back(entry->path);
        walk.removable.push_back(entry->path);
      } else if (entry->is_dir) {
        // A folder at depth 63 still puts its children on the stack with depth 64; at depth 64 the
        // sum is 65 and they are left out of the walk altogether.
        if (depth + 1 <= kWalkDepthLimit) {
          stack.emplace_back(entry->path, depth + 1);
        } else {
          app::logging::info(kTarget, "[ftp] Walk of '{}': '{}' is deeper than {} folders, not entered", root, entry->path,
                        kWalkDepthLimit);
        }
      } else {
        walk.others.push_back(entry->path);
        walk.removable.push_back(entry->path);
      }
    }
  }
  return walk;
}

// The working folder, to go back to after a look elsewhere; nothing when PWD fails.
std::optional<std::string> working_folder(ftp::FtpClient& client) {
  try {
    return client.pwd();
  } catch (const ftp::FtpError&) {
    return std::nullopt;
  }
}

// The return is a courtesy to the next operation: a failure here is dropped, so it cannot replace
// the answer already found.
void go_back(ftp::FtpClient& client, const std::optional<std::string>& folder) {
  if (!folder) return;
  try {
    client.cwd(*folder);
  } catch (const ftp::FtpError&) {
  }
}

// Used after a walk, which moves through many folders. The two steps are tried separately, so a
// folder that cannot be entered again does not keep binary mode from being set.
void return_to(ftp::FtpClient& client, const std::string& folder) {
  try {
    client.cwd(folder);
  } catch (const ftp::FtpError&) {
  }
  try {
    client.type_binary();
  } catch (const ftp::FtpError&) {
  }
}

// Whether the folder that lists the path names it as a link (the working folder is put back).
bool listed_as_link(ftp::FtpClient& client, const std::string& path, const std::optional<std::string>& start) {
  // A path directly below the root, such as "/data", has an empty parent and needs "/" instead.
  // For a relative name without a folder the parent stays empty, and the current working folder is
  // listed.
  const std::string parent = path.starts_with('/') && fs::remote_parent(path).empty() ? "/" : fs::remote_parent(path);
  const std::string name = fs::remote_last_name(path);
  if (name.empty()) return false;
  bool link = false;
  try {
    if (!parent.empty()) client.cwd(parent);
    // The parser gets the folder as the server names it, or the parent as written when PWD fails.
    // The comparison below uses the bare name, so it works either way.
    std::string listed = parent;
    try {
      listed = client.pwd();
    } catch (const ftp::FtpError&) {
    }
    for (const auto& line : client.list("")) {
      auto entry = ftp::parse_ftp_list_line(line, listed);
      if (entry && entry->name == name) link = entry->is_symlink;
    }
  } catch (const ftp::FtpError&) {
  }
  go_back(client, start);
  return link;
}

// The body, and once more after a reconnect when it lost the connection (a reconnect that
// fails leaves the first failure as the answer).
template <class Body>
auto with_retry(ActiveFtpSession& session, const char* name, Body&& body) -> decltype(body()) {
  // The body must take its own Held: the unwinding of the exception then frees the mutex before
  // reconnect() locks it. It must also be fit to start again from the beginning, with no state
  // left over from the first run.
  try {
    return body();
  } catch (const LostFtpConnection&) {
    app::logging::info(kTarget, "[ftp] Connection dropped during {}, reconnecting...", name);
    // reconnect() answers a text when it failed, so a value here means there is no new connection
    // to try on.
    if (session.reconnect()) throw;
  }
  // This run stands outside the try, so a second loss goes to the caller and there is no third
  // attempt.
  return body();
}

}  // namespace

void make_ftp_dirs(ftp::FtpClient& client, const std::string& raw, std::unordered_set<std::string>* known) {
  const std::string path = normalised_folder(raw);
  if (path.empty() || (known && known->contains(path))) return;
  // The full path is tried first, so one command is enough when the parent is there already.
  // Otherwise the refusal leads to the piece by piece run below.
  try {
    client.mkd(path);
    if (known) known->insert(path);
    return;
  } catch (const ftp::FtpError& e) {
    // Only a refusal by the server moves on to the pieces. A refused argument or a lost connection
    // would fail for each piece in the same way.
    if (e.kind() == ftp::FtpError::Kind::Refused || ftp::is_lost_connection(e)) throw;
  }
  // For "/a/b/c" the loop sends MKD for "/a", "/a/b" and "/a/b/c" in turn. The leading slash
  // yields an empty piece, which is skipped, as are doubled slashes; a relative path starts from
  // an empty string and stays relative.
  std::string running = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    start = end + 1;
    if (!piece.empty()) {
      if (!running.empty() && running.back() != '/') running += '/';
      running += piece;
      // The folder is noted before MKD and stays noted when the server refuses it, mostly because
      // it exists, so a batch asks for a shared parent only once in this loop.
      if (!known || known->insert(running).second) {
        try {
          client.mkd(running);
        } catch (const ftp::FtpError& e) {
          if (e.kind() == ftp::FtpError::Kind::Refused || ftp::is_lost_connection(e)) throw;
        }
      }
    }
    if (end == path.size()) break;
  }
}

// Relative paths are anchored at the login folder, not at the folder listed last, so their meaning
// does not change as the user moves around. With a login folder of "/home/u", "docs" becomes
// "/home/u/docs".
std::string ActiveFtpSession::absolute_path(const std::string& path) const {
  if (!path.empty() && path.front() == '/') return path;
  if (path.empty() || path == ".") return login_dir;
  return join_remote_path(login_dir, path);
}

// Rebuilds the connection settings from the session's fields, for reconnects and for new pooled
// connections alike, so both log in the same way. A password that was not given is sent as an
// empty one.
ftp::FtpSettings ActiveFtpSession::settings() const {
  ftp::FtpSettings s;
  s.host = host;
  s.port = port;
  s.username = username;
  s.password = password.value_or("");
  s.secure = secure;
  s.allow_invalid_certs = allow_invalid_certs;
  return s;
}

// For callers that do not hold the control mutex; with it held, this would block on itself. Like
// reconnect_held(), it answers nothing on success and the reason on failure.
std::optional<std::string> ActiveFtpSession::reconnect() {
  std::unique_lock lock(control->mutex);
  return reconnect_held();
}

std::optional<std::string> ActiveFtpSession::reconnect_held() {
  std::string ignored;
  std::unique_ptr<ftp::FtpClient> fresh;
  try {
    // The login folder reported here is dropped, because the cached folder decides where the new
    // connection goes.
    fresh = ftp::FtpClient::connect(settings(), ignored);
  } catch (const ftp::ConnectFailure& e) {
    return std::string(e.what());
  } catch (const std::exception& e) {
    return fmt::format("FTP reconnect failed: {}", e.what());
  }
  // The old client is replaced only once the new one is logged in, so a failed reconnect leaves
  // the session's client as it was.
  control->client = std::move(fresh);
  const std::string cached = current_dir->get();
  if (!cached.empty() && cached != "/") {
    // A cached folder that is gone or closed to us does not undo the reconnect; the connection
    // then stays in the folder the login gave it.
    try {
      control->client->cwd(cached);
    } catch (const ftp::FtpError&) {
    }
  }
  return std::nullopt;
}

bool ActiveFtpSession::ping() {
  std::unique_lock lock(control->mutex, std::try_to_lock);
  // A held mutex means an operation is running, which counts as alive. Waiting for it could block
  // the check for the length of a whole transfer.
  if (!lock.owns_lock()) return true;
  if (!control->client) return false;
  try {
    control->client->noop();
    return true;
  } catch (const ftp::FtpError&) {
    return false;
  }
}

void ActiveFtpSession::close() {
  // The idle pooled connections are ended first, as they need no control mutex. The lock below
  // then waits for a running operation, so QUIT is not sent into the middle of it.
  for (auto& idle : pool->drain_all()) {
    if (idle.stream) idle.stream->quit();
  }
  std::unique_lock lock(control->mutex);
  if (control->client) control->client->quit();
}

std::optional<ftp::PooledFtpStream> ActiveFtpSession::checkout_or_connect() {
  if (auto idle = pool->try_checkout_idle()) {
    try {
      // An idle connection may have been closed by the server meanwhile, so NOOP tests it before
      // it is lent. One that fails is taken off the pool's books and a new connection is opened in
      // its place.
      idle->stream->noop();
      return idle;
    } catch (const ftp::FtpError&) {
      pool->discard_checked_out();
    }
  }
  try {
    std::string ignored;
    ftp::PooledFtpStream fresh{ftp::FtpClient::connect(settings(), ignored), true};
    // Counted only after the connect succeeded, so a failed one leaves the pool's count alone. The
    // borrower must end with either checkin or discard_checked_out.
    pool->register_checked_out();
    return fresh;
  } catch (const ftp::ConnectFailure&) {
    return std::nullopt;
  }
}

fs::RemoteListing ActiveFtpSession::list_dir(const std::string& raw) {
  const std::string path(trim_white_space(raw));
  // The body is a lambda so that it can run a second time after a reconnect. Its Held is local,
  // which frees the mutex before reconnect() asks for it.
  auto attempt = [&]() -> fs::RemoteListing {
    Held held(*this);
    const std::string cached = current_dir->get();
    std::string listed;
    try {
      ftp::FtpClient& client = held.client();
      // Naming a folder other than the cached one is a real change of folder, so here a refused
      // CWD is the answer. In the other branch the folder is the known one and a failed CWD is
      // tolerated.
      if (!path.empty() && path != "." && path != cached) {
        try {
          client.cwd(path);
        } catch (const ftp::FtpError& e) {
          fail(e, fmt::format("Failed to change directory to '{}': {}", path, e.what()));
        }
        try {
          // The server's own name for the folder is kept, so a path with ".." or a link is shown
          // and cached as the server resolves it.
          listed = client.pwd();
        } catch (const ftp::FtpError&) {
          listed = path;
        }
      } else {
        const std::string target = (path.empty() || path == ".") ? cached : path;
        std::optional<std::string> now;
        try {
          now = client.pwd();
        } catch (const ftp::FtpError&) {
        }
        // The connection can stand elsewhere, for instance after a listing that failed once CWD
        // had succeeded. PWD is compared with the cached folder first, and CWD is sent only when
        // they differ.
        if (now && *now == cached) {
          listed = cached;
        } else {
          try {
            client.cwd(target);
          } catch (const ftp::FtpError&) {
          }
          try {
            listed = client.pwd();
          } catch (const ftp::FtpError&) {
            listed = cached;
          }
        }
      }
      std::vector<std::string> lines;
      try {
        lines = client.list("");
      } catch (const ftp::FtpError& e) {
        const std::string error = e.what();
        // These two error texts on a secure connection get a longer answer that names the server
        // setting to change; other errors are passed on as they are.
        if (client.secure() && (error.find("invalid syntax") != std::string::npos ||
                                error.find("10053") != std::string::npos)) {
          fail(e, fmt::format(
                      "Failed to list directory: {}. The server aborted the FTPS data connection. On vsFTPd servers, "
                      "this occurs when 'require_ssl_reuse=YES' is enabled (vsFTPd rejects TLS data channels without "
                      "session reuse). Please add 'require_ssl_reuse=NO' to /etc/vsftpd.conf on the server and "
                      "restart vsftpd.",
                      error));
        }
        fail(e, fmt::format("Failed to list directory: {}", error));
      }
      std::vector<fs::SftpFileEntry> entries;
      entries.reserve(lines.size());
      for (const auto& line : lines) {
        // Lines that are no entry, such as a total at the top, give nothing from the parser and
        // are left out.
        if (auto entry = ftp::parse_ftp_list_line(line, listed)) entries.push_back(to_file_entry(*entry));
      }
      sort_in_listing_order(entries);
      // The cache moves only after the listing came through, so a failed one leaves the session in
      // its former folder, which is also where a reconnect returns.
      current_dir->set(listed);
      return {listed, std::move(entries)};
    } catch (const ftp::FtpError& e) {
      // Catches what client() throws when no connection could be made; the inner steps have
      // already turned their own failures into other types.
      fail(e, fmt::format("Failed to list directory: {}", e.what()));
    }
  };
  try {
    return attempt();
  } catch (const LostFtpConnection&) {
    app::logging::warn(kTarget, "[ftp] Connection dropped during list_dir, attempting auto-reconnect...");
    if (reconnect()) throw;
  }
  return attempt();
}

std::string ActiveFtpSession::canonicalize(const std::string& path) {
  // Only an empty or blank path, or ".", asks the server for its working folder. Any other path is
  // returned as given, without a check that it exists.
  if (!trim_white_space(path).empty() && path != ".") return path;
  Held held(*this);
  try {
    return held.client().pwd();
  } catch (const ftp::FtpError& e) {
    throw RemoteError(fmt::format("FTP pwd failed: {}", e.what()));
  }
}

std::vector<std::uint8_t> ActiveFtpSession::read_binary(const std::string& path) {
  return with_retry(*this, "read_file_binary", [&] {
    Held held(*this);
    // Declared inside the body, so a retry begins with no bytes from the broken first run.
    std::vector<std::uint8_t> bytes;
    bool too_big = false;
    try {
      read_stream_on(
          held.client(), path,
          [&](std::span<const std::uint8_t> piece) {
            // Once over the limit, the remaining pieces are read and dropped instead of breaking
            // off, so the transfer still ends with its closing reply and the control connection
            // stays in step.
            if (too_big) return;
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            // A file of exactly the limit is accepted. The flag is needed because the size starts
            // again from 0 once the bytes are dropped.
            if (bytes.size() > fs::kRemoteInMemoryLimit) {
              too_big = true;
              bytes = {};
            }
          },
          65536);
    } catch (const ftp::FtpError& e) {
      fail(e, fmt::format("Failed to read file '{}': {}", path, e.what()));
    }
    // Thrown as a plain RemoteError, so with_retry does not fetch the same large file again.
    if (too_big) throw RemoteError("File exceeds 25 MB in-memory limit");
    return bytes;
  });
}

void ActiveFtpSession::write_binary(const std::string& path, std::span<const std::uint8_t> data) {
  with_retry(*this, "write_file_binary", [&] {
    Held held(*this);
    try {
      // The source is made inside the body, so a retry sends the data from its first byte; one
      // made outside would resume where the lost connection left it.
      write_stream(held.client(), path, source_of(data), "Failed to save file '{}': {}",
                   "Failed to stream save file '{}': {}", "Failed to finalize FTP save file '{}': {}", 8192);
    } catch (const ftp::FtpError& e) {
      fail(e, fmt::format("Failed to save file '{}': {}", path, e.what()));
    }
  });
}

void ActiveFtpSession::create_file(const std::string& path, bool overwrite) {
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    if (!overwrite) {
      try {
        // Some servers refuse SIZE in text mode, which would make an existing file look absent
        // here.
        client.type_binary();
      } catch (const ftp::FtpError& e) {
        if (e.kind() == ftp::FtpError::Kind::Refused) throw;
      }
      bool exists = false;
      try {
        client.size(path);
        exists = true;
      } catch (const ftp::FtpError& e) {
        if (e.kind() == ftp::FtpError::Kind::Refused) throw;
      }
      if (exists) throw RemoteError(fmt::format("File '{}' already exists on remote server", path));
    }
    // The empty source ends at once, so STOR creates a file of no bytes. With `overwrite` set, the
    // check above is skipped and an existing file is emptied.
    write_stream(client, path, source_of({}), "Failed to create file '{}': {}", "Failed to create file '{}': {}",
                 "Failed to finalize FTP create file '{}': {}", 8192);
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to create file '{}': {}", path, e.what()));
  }
}

void ActiveFtpSession::rename(const std::string& from, const std::string& to) {
  Held held(*this);
  try {
    held.client().rename(from, to);
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to rename item: {}", e.what()));
  }
}

void ActiveFtpSession::remove_tree(const std::string& given, const std::function<bool()>& stop) {
  // Exactly the folder named: no blanks trimmed, no other separator read, and an absolute
  // path, so that no server expands "~" or a pattern, and an empty argument is never sent.
  if (given.empty()) throw RemoteError("Cannot delete root or empty directory");
  const std::string path = absolute_path(given);
  const auto failed = [&](const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to remove FTP directory '{}': {}", path, e.what()));
  };
  Held held(*this);
  // Stays null until a connection is there, which lets the handler below tell a missing connection
  // from an RMD the server refused.
  ftp::FtpClient* client = nullptr;
  try {
    check_stop(stop);
    client = &held.client();
    // An empty folder goes with this one command. A refusal, usually because something is inside,
    // leads to the longer way below.
    client->rmd(path);
    return;
  } catch (const ftp::FtpError& e) {
    if (!client || e.kind() == ftp::FtpError::Kind::Refused) failed(e);
  }
  check_stop(stop);
  const std::optional<std::string> start = working_folder(*client);
  // A folder that is a link goes as the link: entering it would empty the folder it names.
  check_stop(stop);
  if (listed_as_link(*client, path, start)) {
    try {
      check_stop(stop);
      client->dele(path);
      return;
    } catch (const ftp::FtpError& e) {
      failed(e);
    }
  }
  Walk walk;
  try {
    walk = walk_tree(*client, path, stop);
  } catch (const ftp::FtpError& e) {
    return_to(*client, start.value_or("/"));
    failed(e);
  } catch (...) {
    // Also covers the stop request, which arrives as RemoteError. The working folder is restored
    // before the exception goes on.
    return_to(*client, start.value_or("/"));
    throw;
  }
  // The walk ends inside the tree, so the connection is moved out before the folder it stands in
  // is to be removed.
  return_to(*client, start.value_or("/"));
  for (const auto& item : walk.removable) {
    check_stop(stop);
    // A refusal of one item does not end the removal. Whatever stays behind makes the last RMD
    // fail, and that failure is the one told.
    try {
      client->dele(item);
    } catch (const ftp::FtpError&) {
    }
  }
  // Every folder was entered after its parent: the last entered goes first.
  for (std::size_t i = walk.folders.size(); i-- > 1;) {
    // The index runs from the last folder down to 1 and leaves out 0, the root, which is removed
    // separately below. With the order root, b, b/x, a, the folders go as a, b/x, b, so each is
    // removed after those inside it.
    check_stop(stop);
    try {
      client->rmd(walk.folders[i]);
    } catch (const ftp::FtpError&) {
    }
  }
  check_stop(stop);
  try {
    client->rmd(path);
  } catch (const ftp::FtpError& e) {
    failed(e);
  }
}

namespace {

bool has_control_character(std::string_view text) {
  // The length 3 is given because the text holds a NUL; without it the view would end there and
  // look only for CR and LF. These characters would break a command line on the control
  // connection.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

void ActiveFtpSession::make_dirs(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // A path the control connection would refuse refuses the batch before anything is sent.
  if (std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return has_control_character(p); })) {
    throw RemoteError(ftp::kControlCharactersText);
  }
  std::vector<std::string> ordered = paths;
  // A parent's path is shorter than its children's, so parents are made first and each child then
  // usually needs a single MKD. Paths of equal length keep their given order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const auto run = [&](ftp::FtpClient& client, bool pooled) {
    // Shared by the whole batch: with "/a/b/c" and "/a/b/d" both needing the piece by piece run,
    // "/a" and "/a/b" are sent for the first and skipped for the second.
    std::unordered_set<std::string> known;
    for (const auto& raw : ordered) {
      std::string path = normalised_folder(raw);
      if (path.empty()) continue;
      // A pooled connection's working folder is where its last user left it.
      if (pooled) path = absolute_path(path);
      make_ftp_dirs(client, path, &known);
    }
  };
  // A pooled connection lets the batch run without holding the control mutex, so other operations
  // need not wait for it. The control connection serves only when none can be lent.
  if (auto lent = checkout_or_connect()) {
    try {
      run(*lent->stream, true);
    } catch (const ftp::FtpError&) {
      // The connection was lost: the rest of the batch is not made, as refusals are not told.
    }
    // Exactly one of the two branches settles the loan. Skipping both would leave the pool
    // counting a connection that nobody holds.
    if (lent->stream->usable()) {
      pool->checkin(std::move(*lent));
    } else {
      pool->discard_checked_out();
    }
    return;
  }
  Held held(*this);
  try {
    run(held.client(), false);
  } catch (const ftp::FtpError&) {
  }
}

std::string ActiveFtpSession::calculate_checksum(const std::string& path, bool md5) {
  try {
    // Held lives inside the try block, so the mutex is free again when the handler calls
    // reconnect(), which locks it. Moved outside, the same thread would wait for itself.
    Held held(*this);
    Digest digest(md5);
    try {
      // The digest takes each piece as it arrives, so the size of the file does not matter for
      // memory and the in-memory limit of read_binary does not apply.
      read_stream_on(
          held.client(), path, [&](std::span<const std::uint8_t> piece) { digest.update(piece.data(), piece.size()); },
          65536);
    } catch (const ftp::FtpError& e) {
      fail(e, fmt::format("Failed to retrieve file '{}': {}", path, e.what()));
    }
    return digest.hex();
  } catch (const RemoteError&) {
    // The next operation finds a fresh connection; the answer is this failure.
    (void)reconnect();
    throw;
  }
}

void ActiveFtpSession::ensure_dir(const std::string& path) {
  Held held(*this);
  try {
    make_ftp_dirs(held.client(), path);
  } catch (const ftp::FtpError& e) {
    // The server's refusals are not told (the folder may be there); a refused path is.
    if (e.kind() == ftp::FtpError::Kind::Refused) throw RemoteError(ftp::kControlCharactersText);
  }
}

void ActiveFtpSession::create_dir(const std::string& path) {
  Held held(*this);
  ftp::FtpClient& client = held.client();
  try {
    make_ftp_dirs(client, path);
  } catch (const ftp::FtpError& e) {
    // A refused path is told here; the server's refusals of single MKDs are not (a folder
    // on the way may be there already).
    if (e.kind() == ftp::FtpError::Kind::Refused) throw RemoteError(ftp::kControlCharactersText);
    return;
  }
  // Whether the folder is there now: a refusal of the last MKD is the answer unless it is.
  const std::string folder = normalised_folder(path);
  if (folder.empty()) return;
  std::string was;
  bool there = false;
  try {
    was = client.pwd();
    client.cwd(folder);
    // Set before the way back, so a failed return to the old folder does not turn a folder that
    // was found into a missing one.
    there = true;
    client.cwd(was);
  } catch (const ftp::FtpError&) {
  }
  if (there) return;
  try {
    // make_ftp_dirs swallows the server's refusals, so MKD is sent again to get a reason to
    // report. If it succeeds this time, the folder is there and nothing is thrown.
    client.mkd(folder);
  } catch (const ftp::FtpError& e) {
    throw RemoteError(fmt::format("Failed to create remote directory '{}': {}", path, e.what()));
  }
}

ResolvedSymlink ActiveFtpSession::resolve_symlink(const std::string& raw, const std::optional<std::string>& target) {
  const std::string path(trim_white_space(raw));
  if (path.empty()) throw RemoteError("Empty symlink path");
  Held held(*this);
  ftp::FtpClient* client = nullptr;
  try {
    client = &held.client();
  } catch (const ftp::FtpError&) {
    // Without a connection the link is answered as itself and as no folder, rather than with an
    // error.
    return {path, false};
  }
  auto try_pwd = [&]() -> std::optional<std::string> {
    try {
      return client->pwd();
    } catch (const ftp::FtpError&) {
      return std::nullopt;
    }
  };
  auto try_cwd = [&](const std::string& p) {
    try {
      client->cwd(p);
      return true;
    } catch (const ftp::FtpError&) {
      return false;
    }
  };
  const std::optional<std::string> start = try_pwd();
  // A target that equals the path apart from trailing slashes tells nothing new, so it is not
  // tried separately.
  const bool differs = target && without_trailing_slashes(*target) != without_trailing_slashes(path);
  ResolvedSymlink result{path, false};
  // CWD is the test for a folder: it succeeds on a link to one. If PWD then shows another path,
  // the server has resolved the link itself, and that path is the best answer.
  if (try_cwd(path)) {
    const auto current = try_pwd();
    if (current && without_trailing_slashes(*current) != without_trailing_slashes(path)) {
      result = {*current, true};
    } else if (differs) {
      // Here PWD still shows the link's own path, as on servers that keep the name used to enter.
      // For a link "/pub/cur" with the target "/pub/v2", entering the target yields the real
      // folder; if that fails, the link's path is kept.
      if (try_cwd(*target)) {
        result = {try_pwd().value_or(*target), true};
      } else {
        result = {current.value_or(path), true};
      }
    } else {
      result = {current.value_or(path), true};
    }
  } else if (differs && try_cwd(*target)) {
    result = {try_pwd().value_or(*target), true};
  } else {
    // Neither path can be entered, so it is taken as a file. SIZE on the target decides which name
    // is returned: the target if the server knows its size, else the link itself.
    try {
      client->type_binary();
    } catch (const ftp::FtpError&) {
    }
    bool sized = false;
    if (target) {
      try {
        client->size(*target);
        sized = true;
      } catch (const ftp::FtpError&) {
      }
    }
    result = {sized ? *target : path, false};
  }
  if (start) try_cwd(*start);
  return result;
}

std::string format_ftp_chmod_command(std::uint32_t mode, const std::string& path) {
  if (path.empty()) throw RemoteError("Invalid path: empty remote path");
  if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) throw RemoteError(ftp::kControlCharactersText);
  std::string sent = path;
  std::replace(sent.begin(), sent.end(), '\\', '/');
  // The mask keeps the permission bits with the three special ones and drops the file type:
  // 0100644 gives "644" and 01755 gives "1755". The width pads small modes, so 5 becomes "005".
  return fmt::format("SITE CHMOD {:03o} {}", mode & 07777, sent);
}

void ActiveFtpSession::set_permissions(const std::string& path, std::uint32_t mode, bool recursive,
                                       const std::optional<std::string>& target_type) {
  // The result is dropped on purpose; the call is made for its checks, which run before the lock
  // is taken or a connection made.
  format_ftp_chmod_command(mode, path);  // refuses the path before anything is sent
  with_retry(*this, "set_permissions", [&] {
    Held held(*this);
    ftp::FtpClient* client = nullptr;
    try {
      client = &held.client();
    } catch (const ftp::FtpError& e) {
      throw RemoteError(fmt::format("Failed to change permissions on '{}': {}", path, e.what()));
    }
    // The server's refusal of one item, or nothing when it was changed.
    auto change = [&](const std::string& item) -> std::optional<ftp::FtpError> {
      const std::string command = format_ftp_chmod_command(mode, item);
      try {
        // The client takes the verb apart from its argument, so the first five characters, "SITE
        // ", are cut off: "SITE CHMOD 644 /a" is passed as "SITE" and "CHMOD 644 /a".
        client->command("SITE", std::string_view(command).substr(5), {200, 250});
        return std::nullopt;
      } catch (const ftp::FtpError& e) {
        if (e.kind() == ftp::FtpError::Kind::Refused) throw RemoteError(ftp::kControlCharactersText);
        return e;
      }
    };
    auto one_failed = [](const std::string& item, const std::string& why) {
      return fmt::format("Failed to change permissions on '{}': {}", item, why);
    };
    if (!recursive) {
      if (auto failed = change(path)) fail(*failed, one_failed(path, failed->what()));
      return;
    }
    const std::string kind = target_type.value_or("all");
    std::string start = "/";
    try {
      start = client->pwd();
    } catch (const ftp::FtpError&) {
    }
    // FTP has no direct question for the type, so a path that CWD accepts is a folder and anything
    // else is handled as a single file.
    bool is_dir = true;
    try {
      client->cwd(path);
    } catch (const ftp::FtpError&) {
      is_dir = false;
    }
    if (!is_dir) {
      try {
        client->cwd(start);
      } catch (const ftp::FtpError&) {
      }
      // A change meant for folders alone has nothing to do on a file, which counts as success.
      if (kind == "dirs") return;
      if (auto failed = change(path)) fail(*failed, one_failed(path, failed->what()));
      return;
    }
    std::string root = path;
    try {
      // The walk starts from the server's own name for the folder, so a relative path is turned
      // into a full one before the working folder moves.
      root = client->pwd();
    } catch (const ftp::FtpError&) {
    }
    Walk walk = walk_tree(*client, root);
    // The changes start after the walk is complete and the old folder restored, so they cannot
    // lock the walk out of a folder it has yet to enter.
    return_to(*client, start);
    std::vector<std::string> targets;
    if (kind == "all" || kind == "dirs") targets = walk.folders;
    if (kind == "all" || kind == "files") targets.insert(targets.end(), walk.others.begin(), walk.others.end());
    std::vector<std::string> failures;
    for (const auto& item : targets) {
      auto failed = change(item);
      if (!failed) continue;
      // A lost connection or a server without SITE CHMOD ends the change at once.
      const std::string message = one_failed(item, failed->what());
      // A reply code is read only from a failure that is a reply; for the other kinds 0 stands in,
      // which matches none of the codes tested below.
      const int code = failed->kind() == ftp::FtpError::Kind::Reply ? failed->code() : 0;
      if (ftp::is_lost_connection(*failed) || code == 500 || code == 502 || code == 504) fail(*failed, message);
      // Other refusals, such as 550 for one file, are collected and the run goes on, so a single
      // item does not keep the rest from being changed.
      failures.push_back(fmt::format("'{}': {}", item, failed->what()));
    }
    // The items that could not be changed are named, as on every session.
    if (!failures.empty()) throw RemoteError(fs::permission_failures_text(path, failures));
  });
}

void ActiveFtpSession::read_stream(const std::string& path,
                                   const std::function<void(std::span<const std::uint8_t>)>& sink) {
  Held held(*this);
  try {
    // There is no retry here: the sink may already have taken some pieces, and a second run would
    // hand it the beginning of the file twice.
    read_stream_on(held.client(), path, sink, 65536);
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to read file '{}': {}", path, e.what()));
  }
}

void ActiveFtpSession::upload_from(const std::string& path,
                                   const std::function<std::size_t(std::span<std::uint8_t>)>& source) {
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    std::string parent = path;
    std::replace(parent.begin(), parent.end(), '\\', '/');
    const auto slash = parent.find_last_of('/');
    // "/up/a.txt" gives "/up", "/a.txt" gives "/" because the slash at position 0 is kept, and
    // "a.txt" gives an empty parent. The last two need no folder made.
    parent = slash == std::string::npos ? std::string() : parent.substr(0, slash == 0 ? 1 : slash);
    if (!parent.empty() && parent != "." && parent != "/") make_ftp_dirs(client, parent);
    // The upload is not repeated after a loss, since the source has no way to go back to its first
    // byte.
    write_stream(client, path, source, "Failed to upload file '{}': {}", "Failed to stream upload file '{}': {}",
                 "Failed to finalize FTP upload file '{}': {}", 65536);
  } catch (const ftp::FtpError& e) {
    fail(e, fmt::format("Failed to upload file '{}': {}", path, e.what()));
  }
}

std::optional<std::uint64_t> ActiveFtpSession::file_size(const std::string& path) {
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    try {
      client.type_binary();
    } catch (const ftp::FtpError&) {
    }
    // The answer is empty for each FTP failure, be it a missing file, a folder or a lost
    // connection; look() is the one that tells these apart.
    return client.size(path);
  } catch (const ftp::FtpError&) {
    return std::nullopt;
  }
}

FtpLook look_on(ftp::FtpClient& client, const std::string& path) {
  try {
    // SIZE answers for plain files, so a success settles the matter in one command. The caller
    // sets binary mode beforehand.
    return {FtpLook::Kind::File, client.size(path), {}};
  } catch (const ftp::FtpError& e) {
    if (e.kind() == ftp::FtpError::Kind::Refused || ftp::is_lost_connection(e)) throw;
    // 550: no such file, or not a plain one. Any other refusal says nothing of the path.
    if (e.code() != 550) return {FtpLook::Kind::Unknown, 0, e.what()};
  }
  try {
    const auto start = working_folder(client);
    // Reached only after a 550, which also covers folders. If CWD enters the path it is a folder,
    // and the working folder is put back; if the server refuses, the path counts as absent.
    client.cwd(path);
    go_back(client, start);
    return {FtpLook::Kind::Folder, 0, {}};
  } catch (const ftp::FtpError& e) {
    if (ftp::is_lost_connection(e)) throw;
    return {FtpLook::Kind::Absent, 0, {}};
  }
}

fs::RemoteResult<fs::RemoteAttrs> look_attrs(const FtpLook& look) {
  fs::RemoteAttrs attrs;
  switch (look.kind) {
    case FtpLook::Kind::File:
      attrs.size = look.size;
      return attrs;
    case FtpLook::Kind::Folder:
      attrs.is_dir = true;
      return attrs;
    case FtpLook::Kind::Absent:
      return fs::RemoteFailure{fs::RemoteFailure::Kind::NotFound, "[550] No such file or directory"};
    case FtpLook::Kind::Unknown:
      break;
  }
  // The unknown case reports the server's own text as a general failure, so a caller does not take
  // it for a missing file.
  return fs::RemoteFailure{fs::RemoteFailure::Kind::Other, look.why};
}

FtpLook ActiveFtpSession::look(const std::string& path) {
  const auto once = [&]() -> FtpLook {
    Held held(*this);
    try {
      ftp::FtpClient& client = held.client();
      try {
        client.type_binary();
      } catch (const ftp::FtpError& e) {
        if (ftp::is_lost_connection(e)) throw;
      }
      return look_on(client, path);
    } catch (const ftp::FtpError& e) {
      if (e.kind() == ftp::FtpError::Kind::Refused) throw RemoteError(ftp::kControlCharactersText);
      // Refused arguments are sorted out above, and other server replies are handled inside. What
      // is left is a connection that failed or could not be made, given the type with_retry acts
      // on.
      throw LostFtpConnection(e.what());
    }
  };
  try {
    return with_retry(*this, "look", once);
  } catch (const LostFtpConnection& e) {
    // A loss that the retry did not mend is answered as unknown, not absent: a caller that
    // believed the path free could otherwise write over it.
    return {FtpLook::Kind::Unknown, 0, e.what()};
  }
}

bool ActiveFtpSession::is_folder(const std::string& path) {
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    const auto start = working_folder(client);
    client.cwd(path);
    go_back(client, start);
    return true;
  } catch (const ftp::FtpError&) {
    return false;
  }
}

std::vector<ftp::FtpEntry> ActiveFtpSession::read_dir(const std::string& path) {
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    const auto start = working_folder(client);
    auto entries = ftp::list_ftp_dir_entries(client, path, *mlsd);
    go_back(client, start);
    return entries;
  } catch (const ftp::FtpError& e) {
    fail(e, e.what());
  }
}

std::optional<std::string> ActiveFtpSession::simple(const std::string& verb, const std::string& given) {
  // Absolute, so that no server expands "~" or a pattern in a relative name.
  const std::string path = absolute_path(given);
  Held held(*this);
  try {
    ftp::FtpClient& client = held.client();
    // Only "MKD" and "RMD" are compared; each other verb sends DELE, so a new verb needs its own
    // branch before that one.
    if (verb == "MKD") {
      client.mkd(path);
    } else if (verb == "RMD") {
      client.rmd(path);
    } else {
      client.dele(path);
    }
    // Nothing means success and a text is the failure, so callers here get the server's words as a
    // value instead of an exception.
    return std::nullopt;
  } catch (const ftp::FtpError& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> ActiveFtpSession::rename_raw(const std::string& from, const std::string& to) {
  Held held(*this);
  try {
    // Unlike rename(), this adds no text of its own and does not throw for an FTP failure. Both
    // names go out as given, without being made absolute.
    held.client().rename(from, to);
    return std::nullopt;
  } catch (const ftp::FtpError& e) {
    return std::string(e.what());
  }
}

fs::SftpFileEntry to_file_entry(const ftp::FtpEntry& entry) {
  fs::SftpFileEntry out;
  out.name = entry.name;
  out.path = entry.path;
  out.is_dir = entry.is_dir;
  out.is_symlink = entry.is_symlink;
  out.symlink_target = entry.symlink_target;
  out.size = entry.size;
  // The time is set to a fixed 0 rather than taken from the listing line, so entries made here
  // carry no usable date.
  out.modified = 0;
  out.permissions = entry.permissions;
  out.owner = entry.owner;
  out.group = entry.group;
  return out;
}

std::shared_ptr<ActiveFtpSession> open_ftp_session(const ftp::FtpSettings& settings, bool has_password,
                                                   const std::function<void(const std::string&)>& log) {
  log(fmt::format("Connecting to {} server at {}:{}...", settings.secure ? "FTPS" : "FTP", settings.host,
                  settings.port));
  log(fmt::format("Authenticating as '{}'...", settings.username));
  auto session = std::make_shared<ActiveFtpSession>();
  session->id = "ftp-" + random_uuid_v4();
  std::string folder;
  try {
    // Connecting and logging in are one call, so both messages above are logged before either has
    // happened. It also fills `folder` with the login folder.
    session->control->client = ftp::FtpClient::connect(settings, folder);
  } catch (const ftp::ConnectFailure& e) {
    throw RemoteError(e.what());
  } catch (const std::exception& e) {
    // Not a failure of the server's: of the work that connects.
    throw RemoteError(fmt::format("FTP worker thread failed: {}", e.what()));
  }
  session->host = settings.host;
  session->username = settings.username;
  // Stays unset when none was given, which keeps "no password" apart from an empty one in the
  // session; settings() sends an empty text for both.
  if (has_password) session->password = settings.password;
  session->port = settings.port;
  session->secure = settings.secure;
  session->allow_invalid_certs = settings.allow_invalid_certs;
  // Both start at the login folder, or "/" when the server told none. From then on list_dir moves
  // current_dir, while login_dir keeps its value for absolute_path.
  session->current_dir->set(folder.empty() ? "/" : folder);
  session->login_dir = folder.empty() ? "/" : folder;
  log("FTP authentication successful. Session ready.");
  return session;
}

}  // namespace brinvale::fs
