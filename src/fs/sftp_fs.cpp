/*
 * Carries out remote file operations over SFTP, with SSH exec channels for shell lines and for
 * making symbolic links. An operation picks a channel (the pinned one, or one from the session),
 * sends its requests through SftpSession and turns the replies into the protocol-neutral types.
 * The operations that do a whole task throw RemoteError, while the primitives hand back a
 * RemoteResult or RemoteWait for the caller to judge. Steps that belong together stay on one
 * channel, either by holding its pointer or through a view made by on(). Streaming goes through
 * SftpFile, which owns an open handle until it is closed.
 */
#include "fs/sftp_fs.h"
#include "base/remote_join.h"
#include "fs/remote_path.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "fs/make_dirs.h"
#include "sftp/dir_reader.h"
#include "sftp/protocol.h"
#include "sftp/requests.h"
#include "sftp/session.h"
#include "sftp/transfer.h"
#include "base/listing_order.h"
#include "fs/symlink_target.h"
#include "fs/ambiguous_name.h"
#include "sftp/open_for_reading.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "base/white_space.h"
#include "base/shell_quote.h"
#include "base/utf8.h"
#include "app/logging/log.h"

namespace brinvale::fs {
namespace {

using namespace std::chrono_literals;
using sftp::client::FileAttrs;
using sftp::client::NameEntry;
using sftp::client::Result;
using sftp::client::SftpEngine;
using sftp::client::SftpError;
using sftp::client::SftpSession;
using sftp::client::Status;

// The timeout message in list_remote_dir spells out 15s, so the two have to change together.
constexpr auto kListingLimit = 15s;
constexpr auto kResolveLimit = 5s;
constexpr auto kPingLimit = 4s;
constexpr auto kSymlinkCommandLimit = 15s;
constexpr std::size_t kReadlinksInFlight = 64;
// The most a download asks for with its OPEN, before the handle is known (a guess may miss).
constexpr std::uint64_t kEarlyReadBytes = 1u << 20;
constexpr const char* kLog = "sftp";

std::string why(const SftpError& error) { return error.describe(); }

// Why no request can be sent now: the session is dead, or this is its I/O thread.
std::optional<SftpError> refusal(const SftpSession& sftp) {
  // The dead session comes first, so its own error is the one reported even when the caller is
  // also on the wrong thread.
  if (auto dead = sftp.dead_error()) return dead;
  return sftp.wrong_thread();
}

// One request with a time limit: its reply, or nothing when the limit passed first.
template <class T, class Issue>
std::optional<Result<T>> within(SftpSession& sftp, std::chrono::milliseconds limit, Issue issue) {
  // No stop test is passed, so an empty answer can only mean that the limit ran out. A refusal by
  // the server is a filled optional holding an error, and callers have to test both layers.
  return sftp::request_within<T>(sftp, limit, {}, std::move(issue)).result;
}

// The first name of a REALPATH or READLINK answer.
std::optional<Result<std::string>> first_name(std::optional<Result<std::vector<NameEntry>>> names) {
  // The three outcomes stay apart: no reply in time remains nothing, a failed request keeps its
  // error, and a reply without names becomes a protocol error. front() below is therefore reached
  // only with at least one name.
  if (!names) return std::nullopt;
  if (!*names) return Result<std::string>(names->error());
  if (names->value().empty()) return Result<std::string>(SftpError::of(SftpError::Kind::Protocol, "no name"));
  return Result<std::string>(std::move(names->value().front().filename));
}

std::optional<Result<std::string>> realpath_within(SftpSession& sftp, std::string path,
                                                   std::chrono::milliseconds limit) {
  return first_name(within<std::vector<NameEntry>>(
      sftp, limit, [path = std::move(path)](SftpEngine& e, auto done) { e.realpath(path, std::move(done)); }));
}

std::optional<Result<std::string>> readlink_within(SftpSession& sftp, std::string path,
                                                   std::chrono::milliseconds limit) {
  return first_name(within<std::vector<NameEntry>>(
      sftp, limit, [path = std::move(path)](SftpEngine& e, auto done) { e.readlink(path, std::move(done)); }));
}

std::optional<Result<FileAttrs>> stat_reply_within(SftpSession& sftp, std::string path, std::chrono::milliseconds limit) {
  return within<FileAttrs>(sftp, limit,
                           [path = std::move(path)](SftpEngine& e, auto done) { e.stat(path, std::move(done)); });
}

// Closes a handle without waiting for the server's answer.
void close_unawaited(SftpSession& sftp, std::string handle) {
  // The lambda owns the handle text because it runs later, when the caller's file object may
  // already be gone. The status is dropped, so a caller that must know whether the close worked
  // has to use close() instead.
  sftp.post([handle = std::move(handle)](SftpEngine& e) { e.close_handle(handle, [](Status) {}); });
}

// The READLINK answer of each path (nothing where it fails), with many in flight together.
std::vector<std::optional<std::string>> read_links(SftpSession& sftp, const std::vector<std::string>& paths) {
  // State shared by the waiting caller and the reply callbacks. Once the pump is posted, only the
  // pump touches it until the promise is set; after that it belongs to the caller again.
  struct Links {
    std::vector<std::string> paths;
    std::vector<std::optional<std::string>> targets;
    std::size_t next = 0;
    std::size_t in_flight = 0;
    std::promise<void> done;
  };
  auto links = std::make_shared<Links>();
  links->paths = paths;
  // Every path gets its slot up front, so replies may arrive in any order and each one writes to
  // its own index.
  links->targets.resize(paths.size());
  // Both cases must return before the wait below: there is nothing to ask, or the session is dead,
  // or this is the I/O thread, which would be waiting for work it has to do itself.
  if (paths.empty() || refusal(sftp)) return links->targets;
  auto finished = links->done.get_future();
  struct Pump {
    static void run(SftpEngine& engine, const std::shared_ptr<Links>& l) {
      // A dead engine answers at once, inside the request: send nothing more rather than
      // recurse once per remaining link.
      if (engine.dead() && l->next < l->paths.size()) l->next = l->paths.size();
      // Keeps a sliding window of requests: with 100 links the first 64 go out together, and each
      // reply then lets one more go until all 100 are sent.
      while (l->next < l->paths.size() && l->in_flight < kReadlinksInFlight) {
        // Both counters move before the request is sent, because its callback can run inside the
        // readlink call and enters run() again, where it must see the current numbers.
        const std::size_t i = l->next++;
        ++l->in_flight;
        engine.readlink(l->paths[i], [&engine, l, i](Result<std::vector<NameEntry>> names) {
          --l->in_flight;
          // A failed READLINK leaves its slot empty and does not stop the others, so one
          // unreadable link cannot spoil a listing.
          if (names && !names.value().empty()) l->targets[i] = std::move(names.value().front().filename);
          run(engine, l);
        });
      }
      // Finished only when nothing is left to send and nothing is awaited. With 3 links, next goes
      // from 3 to 4 here, so an outer run() that resumes after a nested one finished no longer
      // matches and does not set the promise a second time, which would throw.
      if (l->in_flight == 0 && l->next == l->paths.size()) {
        l->next = l->paths.size() + 1;  // answered once
        l->done.set_value();
      }
    }
  };
  sftp.post([links](SftpEngine& engine) { Pump::run(engine, links); });
  finished.wait();
  // The promise is set after the last slot was written, so the targets can be moved out without a
  // lock.
  return std::move(links->targets);
}

// Serves owners and groups alike: id 0 reads "root" in both columns, 1000 reads "1000", and an id
// the server did not send stays absent.
std::optional<std::string> id_text(const std::optional<std::uint32_t>& id) {
  if (!id) return std::nullopt;
  return *id == 0 ? std::string("root") : std::to_string(*id);
}

RemoteAttrs remote_attrs(const FileAttrs& attrs) {
  RemoteAttrs out;
  out.is_dir = attrs.is_dir();
  out.is_symlink = attrs.is_symlink();
  out.is_special = !sftp::client::refuse_special_file(attrs);
  out.size = attrs.size;
  // Left unset when the server sent no time, so that an unknown time is not mistaken for the time
  // 0.
  if (attrs.mtime) out.modified = *attrs.mtime;
  out.permissions = attrs.permissions;
  return out;
}

// The neutral failure of an SFTP error: its own description, and whether it means "no such
// item".
RemoteFailure failure_of(const SftpError& error) {
  // Starts from Other and narrows it, so a refusal such as a denied permission stays Other and is
  // told apart only by its text. Callers that treat a missing item as harmless depend on NotFound
  // coming from the no-such-file status alone.
  RemoteFailure::Kind kind = RemoteFailure::Kind::Other;
  if (error.is_status(sftp::client::proto::kNoSuchFile)) kind = RemoteFailure::Kind::NotFound;
  if (error.kind == SftpError::Kind::Cancelled) kind = RemoteFailure::Kind::Cancelled;
  if (error.kind == SftpError::Kind::Local) kind = RemoteFailure::Kind::Local;
  return {kind, error.describe()};
}

RemoteStatus status_of(const Status& status) {
  if (status) return {};
  return failure_of(status.error());
}

template <class T, class U, class Convert>
RemoteResult<T> result_of(Result<U>&& result, Convert convert) {
  // convert runs only on a success and receives the value by move, so large listings are passed on
  // rather than copied.
  if (!result) return failure_of(result.error());
  return convert(std::move(result).value());
}

std::vector<RemoteDirEntry> dir_entries(std::vector<NameEntry> names) {
  std::vector<RemoteDirEntry> entries;
  entries.reserve(names.size());
  // The file name is moved out of each entry while its attributes are still read; the two are
  // separate members, so the order does no harm. The list is taken by value because it is emptied
  // here.
  for (NameEntry& name : names) entries.push_back({std::move(name.filename), remote_attrs(name.attrs)});
  return entries;
}

template <class T, class U, class Convert>
RemoteWait<T> wait_of(sftp::client::Awaited<U>&& awaited, Convert convert) {
  using End = typename RemoteWait<T>::End;
  // The two early endings are answered first because the result is dereferenced right after them.
  // An operation that the server refused still counts as Done: the refusal is in the result, not
  // in the ending.
  if (awaited.end == sftp::client::Awaited<U>::End::Stopped) return {End::Stopped, std::nullopt};
  if (awaited.end == sftp::client::Awaited<U>::End::TimedOut) return {End::TimedOut, std::nullopt};
  if (!*awaited.result) return {End::Done, RemoteResult<T>(failure_of(awaited.result->error()))};
  // A void operation has no value to convert, so its callers pass a plain 0 as convert and it is
  // never called.
  if constexpr (std::is_void_v<T>) {
    return {End::Done, RemoteResult<void>()};
  } else {
    return {End::Done, RemoteResult<T>(convert(std::move(*awaited.result).value()))};
  }
}

sftp::client::TransferOptions transfer_options(const StreamOptions& options) {
  sftp::client::TransferOptions out;
  // 0 means the caller has no wish, and the client's own default stays in place. The chunk size,
  // in contrast, is handed on as it is, 0 included.
  if (options.requests_in_flight != 0) out.requests_in_flight = options.requests_in_flight;
  out.chunk_size = options.chunk_size;
  out.progress = options.progress;
  out.cancelled = options.cancelled;
  out.expected_size = options.expected_size;
  out.close_when_written = options.close_when_written;
  if (options.times_at_close) {
    // The times are asked for when the transfer calls this, not when the options are built, so the
    // source can settle them while the data is still being written. The pair holds the
    // modification time first and the access time second; no pair means no times are sent.
    out.attrs_at_close = [times = options.times_at_close]() -> std::optional<FileAttrs> {
      auto asked = times();
      if (!asked) return std::nullopt;
      FileAttrs attrs;
      attrs.mtime = asked->first;
      attrs.atime = asked->second;
      return attrs;
    };
  }
  return out;
}

// An open file on one channel, closed without waiting when it is dropped unclosed.
class SftpFile final : public RemoteFile {
 public:
  SftpFile(std::shared_ptr<SftpSession> sftp, sftp::client::RemoteFile file, std::optional<sftp::client::EarlyReads> early = {})
      : sftp_(std::move(sftp)), file_(std::move(file)), early_(std::move(early)) {}
  // Closes only a handle that is still open, so a file dropped halfway through an error does not
  // keep a handle on the server. It does not wait, and a failure of this close goes unnoticed.
  ~SftpFile() override {
    if (!closed_) close_unawaited(*sftp_, file_.handle);
  }

  RemoteResult<std::uint64_t> read_into(std::uint64_t offset, const ByteSink& sink,
                                        const StreamOptions& options) override {
    // Remembers what the sink itself said. The client's read function knows only SftpError, so on
    // the way through it a sink's Cancelled or NotFound would be flattened to Local.
    std::optional<RemoteFailure> sink_failure;
    // The early reads are taken out of the member on this call, whatever offset it has, so a
    // second read_into sends fresh requests instead of using replies that were already handed
    // over.
    auto read = sftp::client::read_from(
        *sftp_, file_, offset,
        [&](std::span<const std::uint8_t> block) -> Status {
          RemoteStatus taken = sink(block);
          if (taken) return {};
          sink_failure = taken.error();
          return SftpError::of(SftpError::Kind::Local, taken.error().text);
        },
        transfer_options(options), std::exchange(early_, std::nullopt));
    if (read) return read.value();
    // The sink's own failure wins over the Local error made from it, so the caller gets back the
    // kind and text it produced.
    if (sink_failure) return *sink_failure;
    return failure_of(read.error());
  }

  StreamWritten write_from(std::uint64_t offset, const ByteSource& source, const StreamOptions& options) override {
    // Kept aside for the same reason as in read_into: the error that travels through the client
    // has lost the source's own kind.
    std::optional<RemoteFailure> source_failure;
    sftp::client::WriteOutcome written = sftp::client::write_from(
        *sftp_, file_, offset,
        [&](std::span<std::uint8_t> buffer) -> Result<std::size_t> {
          RemoteResult<std::size_t> got = source(buffer);
          if (got) return got.value();
          source_failure = got.error();
          return SftpError::of(SftpError::Kind::Local, got.error().text);
        },
        transfer_options(options));
    StreamWritten out;
    out.contiguous = written.contiguous;
    out.source_failed = written.source_failed;
    // Set when the transfer closed the handle itself (close_when_written). From here on the
    // destructor and close() must not send a second CLOSE, and truncate has to go by path.
    if (written.closed) {
      closed_ = true;
      out.closed = status_of(*written.closed);
      out.times_set = written.attrs_set;
    }
    // Both conditions are needed: the source's failure replaces the error only when the client
    // says that the source ended the transfer. Otherwise the server's or connection's error is the
    // one to report.
    if (written.error) out.error = written.source_failed && source_failure ? *source_failure : failure_of(*written.error);
    return out;
  }

  RemoteResult<RemoteAttrs> fstat() override { return result_of<RemoteAttrs>(sftp_->fstat(file_), remote_attrs); }

  RemoteStatus truncate(std::uint64_t size) override {
    // Only the size is filled in, so the request leaves the mode and the times alone. After a
    // close there is no handle to name the file by, and the same change is then sent with its
    // path.
    FileAttrs cut;
    cut.size = size;
    return status_of(closed_ ? sftp_->set_metadata(file_.path, cut) : sftp_->fsetstat(file_, cut));
  }

  RemoteStatus flush() override { return status_of(sftp_->flush(file_)); }

  RemoteStatus close() override {
    // Closing twice is harmless and answers success. When write_from already closed the file, the
    // true outcome of that close is in its StreamWritten, not here.
    if (closed_) return {};
    // Set before the request, so that a failed close is not tried again by the destructor.
    closed_ = true;
    return status_of(sftp_->close(file_));
  }

  std::uint32_t default_read_chunk() const override { return sftp::client::download_chunk(*sftp_, {}); }
  // The handle travels in every WRITE packet next to the data, so its length counts when the chunk
  // is sized.
  std::uint32_t default_write_chunk() const override { return sftp::client::upload_chunk(*sftp_, file_.handle.size(), {}); }
  std::uint32_t largest_read_chunk() const override { return sftp_->max_read_length(); }

 private:
  std::shared_ptr<SftpSession> sftp_;
  sftp::client::RemoteFile file_;
  std::optional<sftp::client::EarlyReads> early_;  // READs sent with the OPEN, for the first read from 0
  bool closed_ = false;
};

// The SSH session's exec channels.
class SshShell final : public ServerShell {
 public:
  explicit SshShell(std::shared_ptr<ssh::SshConnection> connection) : connection_(std::move(connection)) {}

  ShellResult run(const std::string& line, std::chrono::milliseconds limit, ShellStreams streams,
                  std::string input) override {
    return run_on_channel(line, limit, streams, std::move(input), {});
  }

  ShellResult run_watched(const std::string& line, std::chrono::milliseconds limit, ShellStreams streams,
                          const ShellWatch& watch) override {
    // The three members are given by position, so their order here has to follow the declaration
    // of ssh::ExecWatch.
    return run_on_channel(line, limit, streams, {}, ssh::ExecWatch{watch.stop, watch.output_cap, watch.end_input});
  }

  std::size_t max_line() const override { return ssh::kMaxCommandLine; }

  void check_line(const std::string& line) const override {
    try {
      // The same translation as in run_on_channel, so callers need to catch ShellError alone,
      // whether a line is refused beforehand or when it is run.
      ssh::check_command_line(line);
    } catch (const ssh::ExecError& e) {
      throw ShellError(e.what());
    }
  }

 private:
  ShellResult run_on_channel(const std::string& line, std::chrono::milliseconds limit, ShellStreams streams,
                             std::string input, ssh::ExecWatch watch) {
    // An optional, because the result is assigned inside the try block but read after it.
    std::optional<ssh::ExecResult> result;
    try {
      result = ssh::run_command(*connection_, line, limit,
                                streams == ShellStreams::StdoutOnly ? ssh::ExecStreams::StdoutOnly : ssh::ExecStreams::Merged,
                                std::move(input), std::move(watch));
    } catch (const ssh::ExecError& e) {
      throw ShellError(e.what());
    }
    ssh::ExecResult& ran = *result;
    ShellResult out;
    // An outcome that matches none of the three tests keeps the NoStatus that ShellResult starts
    // with, and its status of 0 then means nothing: succeeded() asks for Exited as well.
    if (const auto* exited = std::get_if<ssh::ExecOutcome::Exited>(&ran.outcome.value)) {
      out.end = ShellResult::End::Exited;
      out.status = exited->status;
    } else if (std::holds_alternative<ssh::ExecOutcome::TimedOut>(ran.outcome.value)) {
      out.end = ShellResult::End::TimedOut;
    } else if (std::holds_alternative<ssh::ExecOutcome::Stopped>(ran.outcome.value)) {
      out.end = ShellResult::End::Stopped;
    }
    // Both texts are built before the output is moved out below. The text of the whole result
    // includes the output and would lose it in the other order.
    out.outcome_text = ssh::debug_text(ran.outcome);
    out.result_text = ssh::debug_text(ran);
    out.output = std::move(ran.output);
    return out;
  }

  std::shared_ptr<ssh::SshConnection> connection_;
};

// --- File contents --------------------------------------------------------------------------

std::vector<std::uint8_t> read_limited(SftpSession& sftp, const std::string& path, std::uint64_t limit,
                                       const char* too_large) {
  auto file = sftp::client::open_for_reading(sftp, path);
  if (!file) throw RemoteError(fmt::format("Failed to open remote file '{}': {}", path, why(file.error())));
  // One byte more than allowed is asked for, which tells a full file from one that is too large
  // without a size request: with a limit of 10, a file of 10 bytes passes, and one of 50 yields 11
  // and is refused.
  auto data = sftp.read(file.value(), limit + 1);
  // Sent before the result is examined, so every way out below leaves no handle open.
  close_unawaited(sftp, file.value().handle);
  if (!data) throw RemoteError(fmt::format("Failed to read remote file: {}", why(data.error())));
  if (data.value().size() > limit) throw RemoteError(too_large);
  return std::move(data).value();
}

// --- Folders --------------------------------------------------------------------------------


}  // namespace

// --- Channel operations -------------------------------------------------------------------

std::string resolve_remote_path(SftpSession& sftp, const std::string& path) {
  std::string p(trim_white_space(path));
  if (p.empty()) p = ".";
  // An absolute path without "/." has no "." or ".." part to resolve and is returned without a
  // request. The test is a rough one: "/home/.config" also contains "/." and goes to the server,
  // which costs a round trip but does no harm.
  if (p.front() == '/' && p.find("/.") == std::string::npos) return p;
  auto resolved = realpath_within(sftp, p, kResolveLimit);
  // Resolving is a best effort. After a timeout, an error or an empty answer the trimmed path is
  // used as it is, and the operation that follows reports what is wrong with it.
  if (resolved && *resolved && !resolved->value().empty()) return resolved->value();
  return p;
}

RemoteListing list_remote_dir(SftpSession& sftp, const std::string& path) {
  RemoteListing listing;
  listing.path = resolve_remote_path(sftp, path);
  auto read = sftp::client::read_dir_within(sftp, listing.path, kListingLimit, {});
  // The timeout is tested first because read.result holds an error to describe only when the
  // reading ended.
  if (!read.done()) throw RemoteError(fmt::format("Listing remote directory '{}' timed out after 15s", listing.path));
  if (!read.ok()) {
    throw RemoteError(fmt::format("Failed to read remote directory '{}': {}", listing.path, why(read.result->error())));
  }
  // Positions in listing.entries, not pointers, since that vector is still being filled.
  std::vector<std::size_t> links;
  // The names as read are let go before the entries are sorted: a big folder is not held twice.
  sftp::client::Listing names = std::move(*read.result).value();
  read.result.reset();
  listing.entries.reserve(names.size());
  for (NameEntry& item : names) {
    SftpFileEntry entry;
    // The path is joined first because the next line moves the name away.
    entry.path = join_remote_path(listing.path, item.filename);
    entry.name = std::move(item.filename);
    entry.is_dir = item.attrs.is_dir();
    entry.is_symlink = item.attrs.is_symlink();
    // SFTP servers may leave attributes out. In this listing a missing size, time or mode becomes
    // 0, unlike in remote_attrs.
    entry.size = item.attrs.size.value_or(0);
    entry.modified = item.attrs.mtime.value_or(0);
    entry.permissions = item.attrs.permissions.value_or(0);
    entry.owner = id_text(item.attrs.uid);
    entry.group = id_text(item.attrs.gid);
    if (entry.is_symlink) links.push_back(listing.entries.size());
    listing.entries.push_back(std::move(entry));
  }
  sftp::client::Listing().swap(names);
  if (!links.empty()) {
    std::vector<std::string> link_paths;
    link_paths.reserve(links.size());
    for (std::size_t i : links) link_paths.push_back(listing.entries[i].path);
    auto targets = read_links(sftp, link_paths);
    // read_links answers in the order it was asked, so target k belongs to entry links[k].
    for (std::size_t k = 0; k < links.size(); ++k) listing.entries[links[k]].symlink_target = std::move(targets[k]);
  }
  // Sorting comes last: it moves the entries, and the positions kept in links would then point at
  // other items.
  sort_in_listing_order(listing.entries);
  return listing;
}

void write_remote_file_binary(SftpSession& sftp, const std::string& path, std::span<const std::uint8_t> data) {
  const std::uint32_t flags = sftp::client::proto::kOpenWrite | sftp::client::proto::kOpenCreate | sftp::client::proto::kOpenTruncate;
  auto file = sftp.open(path, flags);
  if (!file) throw RemoteError(fmt::format("Failed to create/open remote file '{}': {}", path, why(file.error())));
  if (Status written = sftp.write(file.value(), data); !written) {
    close_unawaited(sftp, file.value().handle);
    throw RemoteError(fmt::format("Failed to write content to remote file: {}", why(written.error())));
  }
  // Flush and close are both awaited, because a server may report a write problem, such as a full
  // disk, only at that point. An error thrown from here is the only sign the caller gets.
  if (Status flushed = sftp.flush(file.value()); !flushed) {
    close_unawaited(sftp, file.value().handle);
    throw RemoteError(fmt::format("Failed to flush remote file: {}", why(flushed.error())));
  }
  if (Status closed = sftp.close(file.value()); !closed) {
    throw RemoteError(fmt::format("Failed to close remote file '{}': {}", path, why(closed.error())));
  }
}

// --- SftpRemoteFs -------------------------------------------------------------------------

SftpRemoteFs::SftpRemoteFs(std::shared_ptr<ssh::ActiveSession> session) : SftpRemoteFs(std::move(session), nullptr) {}

// Without a session there is no shell and no server identity; create_symlink throws, and
// for_transfer falls back to this same channel.
SftpRemoteFs::SftpRemoteFs(std::shared_ptr<SftpSession> channel) : pinned_(std::move(channel)) {}

SftpRemoteFs::SftpRemoteFs(std::shared_ptr<ssh::ActiveSession> session, std::shared_ptr<SftpSession> channel)
    : session_(std::move(session)), pinned_(std::move(channel)) {
  // The shell belongs to the connection, not to the SFTP channel, so views made by on() can still
  // run command lines.
  if (session_) shell_ = std::make_shared<SshShell>(session_->connection);
}

// A view of the same session that is tied to one channel. Every request made through it goes
// there, which keeps a series of steps in order.
SftpRemoteFs SftpRemoteFs::on(std::shared_ptr<SftpSession> channel) const { return SftpRemoteFs(session_, std::move(channel)); }

// Runs the name check through a view of the channel the caller is about to use, so the check and
// the change that follows share one channel.
void SftpRemoteFs::refuse_ambiguous_on(const std::shared_ptr<SftpSession>& sftp, const std::string& path,
                                       std::string_view given) const {
  SftpRemoteFs view = on(sftp);
  refuse_ambiguous_remote_name(view, path, given);
}

// A pinned channel is always preferred. Otherwise the session is asked on each call, which is why
// methods with several steps fetch the channel once and keep the pointer.
std::shared_ptr<SftpSession> SftpRemoteFs::channel() const {
  if (pinned_) return pinned_;
  try {
    return session_->get_sftp();
  } catch (const ssh::SftpChannelError& e) {
    throw ChannelUnavailable(e.what());
  }
}

RemoteListing SftpRemoteFs::list_dir(const std::string& path) { return list_remote_dir(*channel(), path); }

std::string SftpRemoteFs::canonicalize(const std::string& path) { return resolve_remote_path(*channel(), path); }

std::string SftpRemoteFs::read_text(const std::string& path) {
  // The message states the limit in words, so it has to be changed together with kRemoteTextLimit.
  auto bytes = read_limited(*channel(), path, kRemoteTextLimit, "File exceeds 10 MB text editor limit");
  return to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> SftpRemoteFs::read_binary(const std::string& path) {
  return read_limited(*channel(), path, kRemoteInMemoryLimit, "File exceeds 25 MB in-memory limit");
}

void SftpRemoteFs::write_binary(const std::string& path, std::span<const std::uint8_t> data) {
  auto sftp = channel();
  // Must come before the write, since opening the file for writing already empties it.
  refuse_ambiguous_on(sftp, path, path);
  write_remote_file_binary(*sftp, path, data);
}

void SftpRemoteFs::create_dir(const std::string& path) {
  auto sftp = channel();
  const std::string prepared = folder_to_make(path);
  if (prepared.empty()) return;
  SftpRemoteFs pinned_view = on(sftp);
  // The refusal is only kept for the message. A folder that already exists can cause one, yet the
  // call succeeds if the stat below finds a folder there.
  const auto refused = make_remote_dirs(pinned_view, prepared);
  // The server may refuse quietly in the middle; only a folder standing there counts.
  auto made = sftp->stat(prepared);
  // A server that sends no permissions gives no way to tell the type, so the item that stands
  // there is accepted as the folder.
  if (made && (made.value().is_dir() || !made.value().permissions)) return;
  // Picks the most telling reason: the refusal while making the folders, else the wrong kind of
  // item, else the error of the stat.
  std::string reason = refused ? refused->text : made ? "an item that is not a folder stands there" : why(made.error());
  throw RemoteError(fmt::format("Failed to create remote directory '{}': {}", path, reason));
}

void SftpRemoteFs::ensure_dir(const std::string& path) {
  SftpRemoteFs pinned_view = on(channel());
  ensure_remote_dirs(pinned_view, path);
}

void SftpRemoteFs::create_file(const std::string& path, bool overwrite) {
  auto sftp = channel();
  if (!overwrite && sftp->stat(path)) throw RemoteError(fmt::format("File '{}' already exists on remote server", path));
  if (overwrite) refuse_ambiguous_on(sftp, path, path);
  const std::uint32_t flags = sftp::client::proto::kOpenWrite | sftp::client::proto::kOpenCreate | sftp::client::proto::kOpenTruncate;
  auto file = sftp->open(path, flags);
  if (!file) throw RemoteError(fmt::format("Failed to create remote file '{}': {}", path, why(file.error())));
  // The file exists as soon as the OPEN is answered, and nothing was written, so there is no
  // reason to wait for the close.
  close_unawaited(*sftp, file.value().handle);
}

void SftpRemoteFs::rename(const std::string& old_path, const std::string& new_path) {
  auto sftp = channel();
  // Only the old path is checked, since that is the item to be found. rename_item sends the same
  // request without this check and returns the failure instead of throwing.
  refuse_ambiguous_on(sftp, old_path, old_path);
  if (Status renamed = sftp->rename(old_path, new_path); !renamed) {
    throw RemoteError(fmt::format("Failed to rename remote item: {}", why(renamed.error())));
  }
}

std::string SftpRemoteFs::read_link(const std::string& path) {
  auto target = channel()->read_link(path);
  if (!target) throw RemoteError(fmt::format("Failed to read symbolic link '{}': {}", path, why(target.error())));
  return std::move(target).value();
}

void SftpRemoteFs::create_symlink(const std::string& target, const std::string& link_path) {
  // Quoting gives nothing when a NUL byte is present, as no shell word can hold one. Both paths
  // are trimmed and have their backslashes turned into slashes first, so the target stored in the
  // link may differ from the text given.
  const auto quoted_target = single_quoted(slashed_and_trimmed(target));
  const auto quoted_link = single_quoted(slashed_and_trimmed(link_path));
  if (!quoted_target || !quoted_link) throw RemoteError("Failed to create remote symlink: a path holds a NUL byte");
  // The "--" keeps a target such as "-f" from being read as an option, and "2>&1" brings the error
  // text of ln into the output used for the message. A target "a b" gives: ln -s -- 'a b'
  // '/x/link' 2>&1.
  const std::string command = fmt::format("ln -s -- {} {} 2>&1", *quoted_target, *quoted_link);
  std::optional<ssh::ExecResult> result;
  try {
    if (!session_) throw RemoteError("Failed to open exec channel: no SSH session");
    result = ssh::run_command(*session_->connection, command, kSymlinkCommandLimit);
  } catch (const ssh::ExecError& e) {
    throw RemoteError(e.what());
  }
  if (result->outcome.succeeded()) return;
  throw RemoteError(fmt::format("Failed to create remote symlink: {}", trim_white_space(result->output)));
}

ResolvedSymlink SftpRemoteFs::resolve_symlink(const std::string& path, const std::optional<std::string>& symlink_target) {
  auto sftp = channel();
  const std::string link(trim_white_space(path));
  if (link.empty()) throw RemoteError("Empty symlink path");

  std::string resolved;
  // The sources are tried from the most to the least reliable: the server's canonical path, the
  // target the caller already knows, a READLINK, and at last the link itself. Each request has its
  // own limit, so a slow server can use up several of them in a row.
  if (auto canonical = realpath_within(*sftp, link, kResolveLimit);
      canonical && *canonical && !canonical->value().empty()) {
    resolved = canonical->value();
  } else if (symlink_target && !trim_white_space(*symlink_target).empty()) {
    resolved = resolve_posix_symlink_target(link, *symlink_target);
  } else if (auto text = readlink_within(*sftp, link, kResolveLimit);
             text && *text && !trim_white_space(text->value()).empty()) {
    resolved = resolve_posix_symlink_target(link, text->value());
  } else {
    resolved = link;
  }

  auto attrs = stat_reply_within(*sftp, resolved, kResolveLimit);
  if (!attrs) throw RemoteError(fmt::format("Timed out resolving symbolic link '{}'", link));
  if (*attrs) return {resolved, attrs->value().is_dir()};
  const std::string missing = fmt::format("Target '{}' is missing or inaccessible: {}", resolved, why(attrs->error()));
  // When nothing better than the link was found, a second stat would ask about the same path
  // again.
  if (resolved == link) throw RemoteError(missing);
  // The worked-out path can fail where the server itself gets through the link. Success here
  // settles whether the target is a folder, but the path returned is still the worked-out one.
  auto through_link = stat_reply_within(*sftp, link, kResolveLimit);
  if (through_link && *through_link) return {resolved, through_link->value().is_dir()};
  throw RemoteError(missing);
}

void SftpRemoteFs::set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                                   PermissionTargets targets) {
  auto sftp = channel();
  refuse_ambiguous_on(sftp, path, path);
  const FileAttrs mode = FileAttrs::with_permissions(permissions);
  // For a single item `targets` plays no part: the mode is set whether it is a file or a folder.
  if (!recursive) {
    if (Status set = sftp->set_metadata(path, mode); !set) {
      throw RemoteError(fmt::format("Failed to set permissions on '{}': {}", path, why(set.error())));
    }
    return;
  }
  // STAT follows links, so a link given as the starting path leads to its target, whereas links
  // found further down are skipped.
  auto start = sftp->stat(path);
  if (!start) throw RemoteError(fmt::format("Failed to set permissions on '{}': {}", path, why(start.error())));

  struct Item {
    std::string path;
    bool is_dir;
  };
  // A stack of its own instead of recursion, so the depth of the tree is not bound by the thread's
  // call stack.
  std::vector<Item> stack{{path, start.value().is_dir()}};
  // Failures are gathered and the walk goes on; the exception at the end lists them, and by then
  // the other items have been changed.
  std::vector<std::string> failures;
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    // Decides only about this item. With Files a folder keeps its mode, but it is still read below
    // so that the files inside are reached.
    const bool change = targets == PermissionTargets::Dirs ? item.is_dir
                        : targets == PermissionTargets::Files ? !item.is_dir
                                                              : true;
    if (change) {
      if (Status set = sftp->set_metadata(item.path, mode); !set) {
        failures.push_back(fmt::format("'{}': {}", item.path, why(set.error())));
      }
    }
    if (!item.is_dir) continue;
    // With no time limit and no stop test the reading can end only with a reply or an error, which
    // is what allows the result to be dereferenced unchecked.
    auto entries = std::move(*sftp::client::read_dir_within(*sftp, item.path, sftp::client::kNoTimeLimit, {}).result);
    if (!entries) {
      failures.push_back(fmt::format("'{}': cannot read the folder: {}", item.path, why(entries.error())));
      continue;
    }
    for (NameEntry& entry : entries.value()) {
      if (entry.attrs.is_symlink()) continue;  // neither changed nor followed
      stack.push_back({join_remote_path(item.path, entry.filename), entry.attrs.is_dir()});
    }
  }
  if (!failures.empty()) throw RemoteError(permission_failures_text(path, failures));
}

bool SftpRemoteFs::ping() {
  // A closed session is answered at once, without spending the ping limit on a request.
  if (session_ && session_->closed->load()) return false;
  std::shared_ptr<SftpSession> sftp;
  try {
    sftp = channel();
  } catch (...) {
    return false;
  }
  auto resolved = realpath_within(*sftp, ".", kPingLimit);
  // Both layers must hold: a timeout and an error reply each count as no connection.
  return resolved && *resolved;
}

// --- Primitives ---------------------------------------------------------------------------

RemoteResult<RemoteAttrs> SftpRemoteFs::stat(const std::string& path) {
  return result_of<RemoteAttrs>(channel()->stat(path), remote_attrs);
}

RemoteResult<RemoteAttrs> SftpRemoteFs::lstat(const std::string& path) {
  return result_of<RemoteAttrs>(channel()->lstat(path), remote_attrs);
}

RemoteWait<RemoteAttrs> SftpRemoteFs::stat_within(const std::string& path, std::chrono::milliseconds limit,
                                                  const StopTest& stop) {
  // The lambda keeps its own copy of the path, so the request does not depend on the caller's
  // string if the wait ends first.
  return wait_of<RemoteAttrs>(sftp::request_within<FileAttrs>(*channel(), limit, stop,
                                                        [path](SftpEngine& e, auto done) { e.stat(path, std::move(done)); }),
                              remote_attrs);
}

RemoteWait<RemoteAttrs> SftpRemoteFs::lstat_within(const std::string& path, std::chrono::milliseconds limit,
                                                   const StopTest& stop) {
  return wait_of<RemoteAttrs>(
      sftp::request_within<FileAttrs>(*channel(), limit, stop, [path](SftpEngine& e, auto done) { e.lstat(path, std::move(done)); }),
      remote_attrs);
}

RemoteStatus SftpRemoteFs::set_times(const std::string& path, std::uint32_t modified, std::uint32_t accessed) {
  FileAttrs times;
  // Only the two times are filled in, so size and permissions are not part of the request.
  times.mtime = modified;
  times.atime = accessed;
  return status_of(channel()->set_metadata(path, times));
}

RemoteStatus SftpRemoteFs::make_one_dir(const std::string& path) { return status_of(channel()->mkdir(path)); }

RemoteWait<void> SftpRemoteFs::remove_file_within(const std::string& path, std::chrono::milliseconds limit,
                                                  const StopTest& stop) {
  return wait_of<void>(
      sftp::request_within<void>(*channel(), limit, stop, [path](SftpEngine& e, auto done) { e.remove(path, std::move(done)); }),
      0);
}

RemoteWait<void> SftpRemoteFs::remove_dir_within(const std::string& path, std::chrono::milliseconds limit,
                                                 const StopTest& stop) {
  return wait_of<void>(
      sftp::request_within<void>(*channel(), limit, stop, [path](SftpEngine& e, auto done) { e.rmdir(path, std::move(done)); }),
      0);
}

RemoteStatus SftpRemoteFs::rename_item(const std::string& old_path, const std::string& new_path) {
  return status_of(channel()->rename(old_path, new_path));
}

RemoteWait<std::vector<RemoteDirEntry>> SftpRemoteFs::read_dir(const std::string& path, const StopTest& stop,
                                                               std::chrono::milliseconds limit) {
  // The neutral "no limit" value is exchanged for the client's own, which is the one its functions
  // recognise.
  const auto wait = limit == kNoTimeLimit ? sftp::client::kNoTimeLimit : limit;
  return wait_of<std::vector<RemoteDirEntry>>(sftp::client::read_dir_within(*channel(), path, wait, stop), dir_entries);
}

std::shared_ptr<void> SftpRemoteFs::read_dir_async(const std::string& path, DirReadDone done) {
  // A failed reading reaches `done` as a failure, but a missing channel does not: channel() throws
  // out of this call before anything is started.
  return sftp::client::read_dir_async(*channel(), path, [done = std::move(done)](Result<std::vector<NameEntry>> names) {
    done(result_of<std::vector<RemoteDirEntry>>(std::move(names), dir_entries));
  });
}

RemoteResult<std::unique_ptr<RemoteFile>> SftpRemoteFs::open_file(const std::string& path, OpenFor mode) {
  std::uint32_t flags = sftp::client::proto::kOpenRead;
  // Writing neither creates nor empties the file, so it must exist and its content stays, as
  // continuing an upload needs. Replacing creates the file or empties the one that is there.
  if (mode == OpenFor::Writing) flags = sftp::client::proto::kOpenWrite;
  if (mode == OpenFor::Replacing) {
    flags = sftp::client::proto::kOpenWrite | sftp::client::proto::kOpenCreate | sftp::client::proto::kOpenTruncate;
  }
  auto sftp = channel();
  auto opened = sftp->open(path, flags);
  if (!opened) return failure_of(opened.error());
  return std::unique_ptr<RemoteFile>(std::make_unique<SftpFile>(std::move(sftp), std::move(opened).value()));
}

RemoteFs::LookedAndOpened SftpRemoteFs::look_and_open_for_reading(const std::string& path,
                                                                  const StreamOptions& first_reads) {
  // Opening at once can block a channel for good on a pipe, so it is done only on a channel that
  // is set aside for transfers.
  if (!transfer_channel_) return look_then_open(*this, path);
  auto sftp = channel();
  sftp::client::PipelineOptions first = sftp::client::read_options(*sftp, transfer_options(first_reads));
  if (first_reads.requests_in_flight == 0) first.in_flight = 0;  // no reads planned: none early
  sftp::client::OpenedAtOnce at_once = sftp::client::open_for_reading_at_once(*sftp, path, first, kEarlyReadBytes);
  if (at_once.channel_held) {
    // Its server process waits in the OPEN (a pipe no one writes to) and answers nothing
    // more: the channel goes, and the next transfer opens a fresh one.
    app::logging::warn(kLog, "A transfer SFTP channel is held by the opening of '{}'; closing it", path);
    sftp->abandon("its server is held by the opening of a pipe or device");
  }
  // The placeholder failure fills the member until one of the two branches below replaces it.
  LookedAndOpened out{result_of<RemoteAttrs>(std::move(at_once.look), remote_attrs),
                      RemoteFailure{RemoteFailure::Kind::Other, "not opened"}};
  if (!at_once.file) {
    out.file = failure_of(at_once.file.error());
  } else {
    // The reads already on their way go with the file, and its first read_into picks them up.
    out.file = std::unique_ptr<RemoteFile>(
        std::make_unique<SftpFile>(std::move(sftp), std::move(at_once.file).value(), std::move(at_once.reads)));
  }
  return out;
}

// The view holds the channel's pointer, so later calls through it stay on that channel instead of
// asking the session again.
std::shared_ptr<RemoteFs> SftpRemoteFs::pinned() { return std::make_shared<SftpRemoteFs>(on(channel())); }

std::shared_ptr<RemoteFs> SftpRemoteFs::for_transfer(const TransferUse&) {
  // Without a session there is no pool to borrow from. The pinned view leaves transfer_channel_
  // unset, so files are then looked at first and opened afterwards.
  if (!session_) return pinned();
  try {
    auto transfer = std::make_shared<SftpRemoteFs>(on(session_->get_transfer_sftp()));
    // The pool may have lent the primary channel, where browsing must never wait behind an OPEN.
    transfer->transfer_channel_ = session_->in_transfer_pool(transfer->pinned_);
    return transfer;
  } catch (const ssh::SftpChannelError& e) {
    throw ChannelUnavailable(e.what());
  }
}

const RemoteFeatures& SftpRemoteFs::features() const {
  // One static object for all instances, so the returned reference stays valid after this object
  // is gone.
  static const RemoteFeatures kSftp{.modified_times = true,
                                    .resume = true,
                                    .special_items = true,
                                    .download_texts = {},
                                    .upload_texts = {}};
  return kSftp;
}

std::optional<RemoteServer> SftpRemoteFs::server() const {
  if (!session_) return std::nullopt;
  return RemoteServer{session_->host, session_->username, session_->port};
}

std::shared_ptr<ServerShell> SftpRemoteFs::shell() { return shell_; }

}  // namespace brinvale::fs
