/*
 * Turns blocking calls from many threads into requests on one SFTP channel. A call posts its work
 * to the transport's I/O thread, where the engine queues packets and flush_output() sends them;
 * the bytes that arrive go back into the engine, whose callback fulfils the promise the caller
 * waits on. A timer on the same thread lets the engine expire requests left unanswered. The engine
 * stays on that thread, while the session's death is shared with callers through an atomic flag
 * and an error under a mutex.
 */
#include "sftp/session.h"

#include <algorithm>
#include <future>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "app/logging/log.h"
#include "sftp/dir_reader.h"
#include "sftp/pipeline.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {

namespace {

constexpr const char* kLog = "sftp::client";

SftpEngine::Settings engine_settings(const SftpSession::Settings& s) {
  return SftpEngine::Settings{s.max_packet, s.request_time_limit};
}

}  // namespace

SftpSession::SftpSession(std::unique_ptr<SftpTransport> transport, Settings settings)
    : settings_(settings), transport_(std::move(transport)), engine_(engine_settings(settings)) {
  // The session is marked dead before any caller hears of the failure.
  engine_.on_death([this](const SftpError& why) { note_death(why); });
}

// Setup runs on the I/O thread while the caller waits. An early return destroys the session, and
// the destructor posts its shutdown behind this work and waits for it, so the raw pointer `s`
// holds for as long as the setup needs it.
Result<std::unique_ptr<SftpSession>> SftpSession::start(std::unique_ptr<SftpTransport> transport, Settings settings) {
  std::unique_ptr<SftpSession> session(new SftpSession(std::move(transport), settings));
  SftpSession* s = session.get();
  // Shared with the callbacks, because the wait below can time out before they run.
  auto ready = std::make_shared<std::promise<Status>>();
  boost::asio::post(s->transport_->executor(), [s, ready] {
    s->timer_ = std::make_unique<boost::asio::steady_timer>(s->transport_->executor());
    s->transport_->start(s);
    s->engine_.init([s, ready](Result<ServerInfo> info) {
      if (!info) return ready->set_value(info.error());
      s->server_ = info.value();
      // Without the extension the session is ready as soon as VERSION is in, and limits_ stays
      // empty.
      if (!s->server_.has(proto::kExtLimits)) return ready->set_value(Status{});
      s->engine_.limits([s, ready](Result<ServerLimits> limits) {
        if (limits) {
          s->limits_ = limits.value();
          s->engine_.lower_max_packet(limits.value().max_packet_length);
        }
        // A server that offers the limits but cannot answer them is still usable; a dead
        // session shows after the wait.
        ready->set_value(Status{});
      });
    });
    // The engine only queues INIT, so it has to be flushed here. A limits request is queued later,
    // inside a reply's callback, and leaves with the flush in on_bytes().
    s->flush_output();
    s->tick();
  });
  auto answer = ready->get_future();
  // One wait covers both exchanges, VERSION and the limits.
  if (answer.wait_for(settings.request_time_limit) != std::future_status::ready) {
    return SftpError::of(SftpError::Kind::Timeout, "the server sent no VERSION");
  }
  if (Status started = answer.get(); !started) return started.error();
  if (auto dead = s->dead_error()) return *dead;
  // A server limit of 0 counts as none. With a max packet of 262144 this gives 262131, and a
  // server read limit of 200000 would lower it to 200000.
  std::uint64_t max_read = s->engine_.max_packet() - 13;
  if (s->limits_ && s->limits_->max_read_length > 0) max_read = std::min(max_read, s->limits_->max_read_length);
  s->max_read_ = static_cast<std::uint32_t>(max_read);
  app::logging::debug(kLog, "SFTP session started: version {}, {} extensions, max packet {}, max read {}",
                 s->server_.version, s->server_.extensions.size(), s->engine_.max_packet(), s->max_read_);
  return session;
}

// The teardown is posted because the engine and the timer belong to the I/O thread. Waiting for it
// lets the posted work refer to the local promise, and keeps the members in place until that
// thread is done with them.
SftpSession::~SftpSession() {
  std::promise<void> stopped;
  boost::asio::post(transport_->executor(), [this, &stopped] {
    // Set before the engine closes, since closing reports a death to note_death(), which then logs
    // an intended end at debug level instead of as a warning.
    closing_ = true;
    // Work still queued behind this finds life_ expired and returns without touching the session.
    life_.reset();
    timer_.reset();
    engine_.close(SftpError::of(SftpError::Kind::Closed, "the session was closed"));
    transport_->close();
    stopped.set_value();
  });
  stopped.get_future().wait();
  // Member order alone would destroy the engine before the transport; this ends the transport
  // while its handler is still whole.
  transport_.reset();
}

// Sizes the data so that the whole packet fits write_packet: if overhead and handle take 100 bytes
// together, 65536 leaves 65436. The inner min keeps the unsigned subtraction from wrapping for a
// very long handle, and the result is at least 1, so a write can always advance.
std::uint32_t SftpSession::write_chunk(std::size_t handle_length) const {
  std::uint64_t chunk = settings_.write_packet - std::min<std::uint64_t>(settings_.write_packet, proto::kWriteOverhead + handle_length);
  return std::min(static_cast<std::uint32_t>(std::max<std::uint64_t>(chunk, 1)), max_write_chunk(handle_length));
}

// Counts 4 bytes less overhead than write_chunk(), because write_packet includes the packet's
// length field and the engine's packet limit does not. A server write limit of 0 is ignored.
std::uint32_t SftpSession::max_write_chunk(std::size_t handle_length) const {
  std::uint64_t packet = engine_.max_packet();
  std::uint64_t chunk = packet - std::min<std::uint64_t>(packet, proto::kWriteOverhead - 4 + handle_length);
  if (limits_ && limits_->max_write_length > 0) chunk = std::min(chunk, limits_->max_write_length);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(chunk, 1));
}

// --- I/O thread side ----------------------------------------------------------------------

void SftpSession::on_bytes(std::span<const std::uint8_t> bytes) {
  // Feeding the engine runs the callbacks of finished requests, and these may queue new ones, so a
  // flush has to follow. If the bytes killed the engine, nothing more is sent and the transport is
  // closed.
  engine_.feed(bytes);
  flush_output();
  if (engine_.dead()) transport_->close();
}

void SftpSession::on_closed(const std::string& reason) {
  engine_.close(SftpError::of(SftpError::Kind::Closed, reason));
}

void SftpSession::flush_output() {
  if (!engine_.has_output() || engine_.dead()) return;
  for (Bytes& packet : engine_.take_output()) transport_->send(std::move(packet));
}

void SftpSession::note_death(const SftpError& why) {
  {
    // Told by the I/O thread and by abandon() on another: the first one counts.
    std::lock_guard lock(death_mutex_);
    if (dead_.load()) return;
    // The error is stored before the flag is raised, so a thread that sees dead_ set finds the
    // reason in death_.
    death_ = why;
    dead_.store(true);
  }
  if (closing_) {
    app::logging::debug(kLog, "SFTP session closed");
  } else {
    app::logging::warn(kLog, "SFTP session ended: {}", why.describe());
  }
}

// Checks at an eighth of the request limit, kept between 5 ms and 1 s: the default 30000 ms gives
// 3750, cut to 1000, while a limit of 2000 ms gives 250. A request can therefore outlive its limit
// by about one period.
void SftpSession::tick() {
  if (!timer_) return;
  auto period = std::clamp<std::chrono::milliseconds>(settings_.request_time_limit / 8, std::chrono::milliseconds(5),
                                                      std::chrono::milliseconds(1000));
  timer_->expires_after(period);
  timer_->async_wait([this, life = std::weak_ptr<int>(life_)](boost::system::error_code ec) {
    // Destroying the timer cancels the wait with an error, but a handler already queued by then
    // arrives without one; only life_ tells it that the session has shut down.
    if (ec || life.expired()) return;
    engine_.expire(SftpEngine::Clock::now());
    // Callbacks of expired requests may have queued new packets.
    flush_output();
    tick();
  });
}

// The session is marked dead on the calling thread, so alive() is false as soon as this returns.
// The engine may only be touched on the I/O thread, so its close, which fails the pending calls,
// is posted; the second death report that follows is ignored by note_death().
void SftpSession::abandon(const std::string& reason) {
  const SftpError why = SftpError::of(SftpError::Kind::Closed, reason);
  note_death(why);
  // The channel itself closes with the session, when its last holder lets it go.
  boost::asio::post(transport_->executor(), [this, life = std::weak_ptr<int>(life_), why] {
    if (!life.expired()) engine_.close(why);
  });
}

// life_ is checked on the thread that also resets it, so the session cannot shut down between the
// check and the work.
void SftpSession::post(std::function<void(SftpEngine&)> work) {
  boost::asio::post(transport_->executor(), [this, life = std::weak_ptr<int>(life_), work = std::move(work)] {
    if (life.expired()) return;
    work(engine_);
    flush_output();
  });
}

std::optional<SftpError> SftpSession::dead_error() const {
  // A live session is answered from the flag alone; the mutex is needed only to copy the error.
  if (!dead_.load()) return std::nullopt;
  std::lock_guard lock(death_mutex_);
  return death_ ? *death_ : SftpError::of(SftpError::Kind::Closed, "the session is closed");
}

std::optional<SftpError> SftpSession::wrong_thread() const {
  if (!transport_->on_io_thread()) return std::nullopt;
  return SftpError::of(SftpError::Kind::Local, "a blocking SFTP call was made on the I/O thread");
}

// Has no time limit of its own: it relies on the engine to answer the request, be it by a reply,
// by the expiry that tick() drives or by a close. Since it returns only after the answer, the
// operations below can capture their arguments by reference.
template <class T, class Issue>
Result<T> SftpSession::call(Issue issue) {
  if (auto dead = dead_error()) return *dead;
  if (auto wrong = wrong_thread()) return *wrong;
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  post([promise, issue = std::move(issue)](SftpEngine& engine) {
    issue(engine, [promise](Result<T> r) { promise->set_value(std::move(r)); });
  });
  return answer.get();
}

// --- Operations ---------------------------------------------------------------------------

Result<RemoteFile> SftpSession::open(const std::string& path, std::uint32_t flags, const FileAttrs& attrs) {
  Result<std::string> handle = call<std::string>([&path, flags, attrs](SftpEngine& e, auto done) {
    e.open(path, flags, attrs, std::move(done));
  });
  if (!handle) return handle.error();
  return RemoteFile{std::move(handle).value(), path, 0};
}

Result<RemoteFile> SftpSession::create(const std::string& path, std::uint32_t permissions) {
  FileAttrs attrs;
  attrs.permissions = permissions;
  return open(path, proto::kOpenWrite | proto::kOpenCreate | proto::kOpenTruncate, attrs);
}

// On failure the blocks already received are dropped and the offset stays put, so the same read
// can be repeated.
Result<Bytes> SftpSession::read(RemoteFile& file, std::size_t length) {
  Bytes out;
  PipelineOptions options;
  options.chunk = max_read_;
  options.in_flight = settings_.reads_in_flight;
  Result<std::uint64_t> got = read_pipelined(
      *this, file.handle, file.offset, length,
      [&out](std::span<const std::uint8_t> block) {
        out.insert(out.end(), block.begin(), block.end());
        return Status{};
      },
      options);
  if (!got) return got.error();
  file.offset += got.value();
  return out;
}

Status SftpSession::write(RemoteFile& file, std::span<const std::uint8_t> data) {
  PipelineOptions options;
  // The handle travels in each WRITE, so its length reduces the room for data.
  options.chunk = write_chunk(file.handle.size());
  options.in_flight = settings_.writes_in_flight;
  std::size_t taken = 0;
  Result<std::uint64_t> put = write_pipelined(
      *this, file.handle, file.offset,
      [&](std::span<std::uint8_t> buffer) -> Result<std::size_t> {
        // Hands out consecutive slices of `data`: 150000 bytes into buffers of 65000 go as 65000,
        // 65000 and 20000, and after that 0.
        std::size_t n = std::min(buffer.size(), data.size() - taken);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(taken), n, buffer.begin());
        taken += n;
        return n;
      },
      options);
  // The offset does not move on failure, although part of the data may already be in the remote
  // file.
  if (!put) return put.error();
  file.offset += put.value();
  return {};
}

Status SftpSession::flush(const RemoteFile& file) {
  // Nothing is sent in this case, so a dead session has to be looked for here; otherwise call()
  // does it.
  if (!server_.has(proto::kExtFsync)) return dead_error() ? Status(*dead_error()) : Status{};
  return call<void>([&file](SftpEngine& e, auto done) { e.fsync(file.handle, std::move(done)); });
}

Status SftpSession::close(RemoteFile& file) {
  return call<void>([&file](SftpEngine& e, auto done) { e.close_handle(file.handle, std::move(done)); });
}

Result<FileAttrs> SftpSession::fstat(const RemoteFile& file) {
  return call<FileAttrs>([&file](SftpEngine& e, auto done) { e.fstat(file.handle, std::move(done)); });
}

Status SftpSession::fsetstat(const RemoteFile& file, const FileAttrs& attrs) {
  return call<void>([&file, &attrs](SftpEngine& e, auto done) { e.fsetstat(file.handle, attrs, std::move(done)); });
}

Result<std::vector<NameEntry>> SftpSession::read_dir(const std::string& path) {
  // With no time limit and no stop test the wait can end only with a reply or an error, so a
  // result is there to dereference.
  return std::move(*read_dir_within(*this, path, kNoTimeLimit, {}).result);
}

Result<FileAttrs> SftpSession::stat(const std::string& path) {
  return call<FileAttrs>([&path](SftpEngine& e, auto done) { e.stat(path, std::move(done)); });
}

Result<FileAttrs> SftpSession::lstat(const std::string& path) {
  return call<FileAttrs>([&path](SftpEngine& e, auto done) { e.lstat(path, std::move(done)); });
}

Status SftpSession::set_metadata(const std::string& path, const FileAttrs& attrs) {
  return call<void>([&path, &attrs](SftpEngine& e, auto done) { e.setstat(path, attrs, std::move(done)); });
}

Status SftpSession::rename(const std::string& from, const std::string& to, RenameMode mode) {
  // In the fallback an existing target can make the rename fail, so a caller that needs
  // replacement cannot count on the mode alone.
  if (mode == RenameMode::Posix && server_.has(proto::kExtPosixRename)) {
    return call<void>([&](SftpEngine& e, auto done) { e.posix_rename(from, to, std::move(done)); });
  }
  return call<void>([&](SftpEngine& e, auto done) { e.rename(from, to, std::move(done)); });
}

Status SftpSession::remove_file(const std::string& path) {
  return call<void>([&path](SftpEngine& e, auto done) { e.remove(path, std::move(done)); });
}

Status SftpSession::remove_dir(const std::string& path) {
  return call<void>([&path](SftpEngine& e, auto done) { e.rmdir(path, std::move(done)); });
}

Status SftpSession::mkdir(const std::string& path, const FileAttrs& attrs) {
  return call<void>([&path, &attrs](SftpEngine& e, auto done) { e.mkdir(path, attrs, std::move(done)); });
}

namespace {

// Shared by the two calls that expect a single name in a NAME reply. Further names are ignored,
// and an empty reply becomes a Protocol error for this call instead of a read past the end.
Result<std::string> first_name(Result<std::vector<NameEntry>> names) {
  if (!names) return names.error();
  if (names.value().empty()) return SftpError::of(SftpError::Kind::Protocol, "a NAME reply without a name");
  return std::move(names.value().front().filename);
}

}  // namespace

Result<std::string> SftpSession::canonicalize(const std::string& path) {
  return first_name(
      call<std::vector<NameEntry>>([&path](SftpEngine& e, auto done) { e.realpath(path, std::move(done)); }));
}

Result<std::string> SftpSession::read_link(const std::string& path) {
  return first_name(
      call<std::vector<NameEntry>>([&path](SftpEngine& e, auto done) { e.readlink(path, std::move(done)); }));
}

Status SftpSession::symlink(const std::string& target, const std::string& link_path) {
  return call<void>([&](SftpEngine& e, auto done) { e.symlink(target, link_path, std::move(done)); });
}

Status SftpSession::hardlink(const std::string& target, const std::string& link_path) {
  return call<void>([&](SftpEngine& e, auto done) { e.hardlink(target, link_path, std::move(done)); });
}

Result<FsStats> SftpSession::statvfs(const std::string& path) {
  return call<FsStats>([&path](SftpEngine& e, auto done) { e.statvfs(path, std::move(done)); });
}

}  // namespace brinvale::sftp::client
