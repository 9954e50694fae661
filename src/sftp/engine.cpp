/*
 * Speaks the client side of SFTP without doing any I/O. Each request method builds a packet with
 * begin(), and submit() queues it in out_ and records its callback in pending_ under the packet's
 * id. Received bytes enter at feed(), which cuts them into packets; handle_packet() or land()
 * finds the request by id, removes it and calls back. A malformed packet goes to fail(), which
 * ends the engine and answers everything outstanding with the same error. There is no lock, so
 * calls must not overlap, though callbacks may make new requests.
 */
#include "sftp/engine.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "sftp/protocol.h"

namespace brinvale::sftp::client {

namespace {

// Adapts a typed callback to the general reply. std::get relies on the Expect value given to
// submit(): handle_packet() lets only the matching kind through, so T and Expect must be chosen
// together, such as std::string with Expect::Handle.
template <class T, class Callback>
auto unwrap(Callback done) {
  return [done = std::move(done)](auto result) mutable {
    if (!result) return done(result.error());
    done(std::get<T>(std::move(result).value()));
  };
}

template <class Callback>
auto unwrap_status(Callback done) {
  return [done = std::move(done)](auto result) mutable {
    if (!result) return done(result.error());
    done(Status{});
  };
}

const char* type_name(std::uint8_t type) {
  switch (type) {
    case proto::kVersionReply: return "VERSION";
    case proto::kStatus: return "STATUS";
    case proto::kHandle: return "HANDLE";
    case proto::kData: return "DATA";
    case proto::kName: return "NAME";
    case proto::kAttrs: return "ATTRS";
    case proto::kExtendedReply: return "EXTENDED_REPLY";
    default: return "unknown";
  }
}

// An attribute block write_attrs() can encode, or why not.
std::optional<SftpError> bad_attrs(const FileAttrs& attrs) {
  if (attrs.uid.has_value() != attrs.gid.has_value()) {
    return SftpError::of(SftpError::Kind::Local, "uid and gid must be set together");
  }
  if (attrs.atime.has_value() != attrs.mtime.has_value()) {
    return SftpError::of(SftpError::Kind::Local, "atime and mtime must be set together");
  }
  return std::nullopt;
}

}  // namespace

bool ServerInfo::has(std::string_view name) const {
  return std::any_of(extensions.begin(), extensions.end(), [&](const auto& e) { return e.first == name; });
}

SftpEngine::SftpEngine(Settings settings) : settings_(settings) {}

// Only ever lowers the limit; zero or a larger value changes nothing. The cast cannot lose bits,
// as the value is below a 32-bit setting.
void SftpEngine::lower_max_packet(std::uint64_t max_packet) {
  if (max_packet > 0 && max_packet < settings_.max_packet) settings_.max_packet = static_cast<std::uint32_t>(max_packet);
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before the shift: a uint8_t would be promoted to int, where a shift by 24
  // can reach the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Takes bytes cut at any point. At the top of the loop one of three states holds: a DATA reply is
// landing, in_ holds the start of a packet, or a packet begins at bytes[0]. Whole packets are
// handled in place, and the rest of a long DATA reply goes straight into the reader's buffer, so
// in_ collects only what must be complete before it can be parsed.
void SftpEngine::feed(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeader = proto::kDataOverhead;
  while (!bytes.empty() && !dead()) {
    if (landing_) {
      bytes = bytes.subspan(land(bytes));
      continue;
    }
    if (in_.empty()) {
      // Whole packets straight from the bytes given; then the start of the next one.
      bytes = bytes.subspan(handle_packets(bytes));
      if (dead() || bytes.empty()) return;
      // `whole` counts the 4 length bytes too, and stays 0 while fewer than 4 are here.
      // handle_packets() has already refused a length above the maximum, so the reserve below is
      // bounded by it.
      const std::size_t whole = bytes.size() >= 4 ? 4 + std::size_t{be32(bytes.data())} : 0;
      if (bytes.size() >= kHeader && begin_landing(bytes.first(kHeader), whole)) {
        bytes = bytes.subspan(kHeader);
        continue;
      }
      if (whole > 0) in_.reserve(whole);
      in_.assign(bytes.begin(), bytes.end());
      return;
    }
    // Complete the packet begun earlier with as few bytes as it needs: first its length,
    // then the header that tells a DATA reply, then the rest.
    auto take = [&](std::size_t upto) {
      // Takes only what is missing: with 2 bytes in in_, 10 given and `upto` 4, it moves 2 and
      // leaves 8. The inner min keeps the subtraction from wrapping when in_ already holds more
      // than `upto`.
      const std::size_t n = std::min(bytes.size(), upto - std::min(upto, in_.size()));
      in_.insert(in_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      return in_.size() >= upto;
    };
    if (!take(4)) return;
    const std::size_t whole = 4 + std::size_t{be32(in_.data())};
    // A length of zero or above the maximum skips the collecting, so no memory is set aside for
    // it, and handle_packets() then fails on the 4 length bytes alone.
    if (whole - 4 <= settings_.max_packet && whole - 4 > 0) {
      if (!take(std::min(whole, kHeader))) return;
      // Tried only at exactly the header's size: with more in in_, data bytes are already there
      // and would be lost by the clear().
      if (in_.size() == kHeader && begin_landing(in_, whole)) {
        in_.clear();
        continue;
      }
      in_.reserve(whole);
      if (!take(whole)) return;
    }
    handle_packets(in_);  // one whole packet, or a bad length that kills the engine
    in_.clear();
  }
}

// Decides from 13 bytes (length 4, type 1, id 4, data length 4) whether the data can be received
// in place. For 32768 bytes of data, `whole` must be 32781. A refusal is not an error: the packet
// is then collected and judged by handle_packet().
bool SftpEngine::begin_landing(std::span<const std::uint8_t> header, std::size_t whole) {
  if (whole <= header.size() || whole - 4 > settings_.max_packet || header[4] != proto::kData) return false;
  const std::uint32_t id = be32(header.data() + 5);
  const std::size_t length = be32(header.data() + 9);
  // Only a reply made of its data alone lands; anything else takes the checks of a whole packet.
  if (whole != header.size() + length) return false;
  auto it = pending_.find(id);
  // The data must fit what was asked for, so a server cannot make the buffer grow beyond the
  // reader's own request.
  if (it == pending_.end() || it->second.expect != Expect::Data || length > it->second.asked) return false;
  it->second.into.resize(length);
  // The buffer moves out of the pending entry, so a timeout that removes the entry in the meantime
  // leaves the landing bytes a place to go.
  landing_ = Landing{id, std::move(it->second.into), 0, length};
  return true;
}

std::size_t SftpEngine::land(std::span<const std::uint8_t> bytes) {
  Landing& l = *landing_;
  const std::size_t n = std::min(bytes.size(), l.length - l.filled);
  std::copy_n(bytes.data(), n, l.into.data() + l.filled);
  l.filled += n;
  if (l.filled < l.length) return n;
  // landing_ is emptied before the callback runs, which may feed back into the engine with new
  // requests.
  Landing done = std::move(*std::exchange(landing_, std::nullopt));
  auto it = pending_.find(done.id);
  if (it == pending_.end()) {
    // Its late reply has now come in full, so the id may be used again.
    expired_.erase(done.id);  // the request timed out while its data came
    return n;
  }
  ReplyCallback callback = std::move(it->second.done);
  pending_.erase(it);
  done.into.resize(done.length);
  callback(Reply{std::move(done.into)});
  return n;
}

// Handles the complete packets at the front of `data` and returns the bytes they took; an
// incomplete one stays for the caller. The length is checked before completeness, so an oversized
// packet fails at once instead of being waited for. After a failure the count stops before the bad
// packet, and callers look at dead().
std::size_t SftpEngine::handle_packets(std::span<const std::uint8_t> data) {
  std::size_t pos = 0;
  while (!dead() && data.size() - pos >= 4) {
    const std::uint8_t* p = data.data() + pos;
    std::uint32_t length = be32(p);
    if (length == 0) {
      fail(SftpError::of(SftpError::Kind::Protocol, "empty packet"));
      break;
    }
    if (length > settings_.max_packet) {
      fail(SftpError::of(SftpError::Kind::Protocol,
                         fmt::format("packet of {} bytes exceeds the maximum of {}", length, settings_.max_packet)));
      break;
    }
    if (data.size() - pos - 4 < length) break;
    handle_packet(data.subspan(pos + 4, length));
    pos += 4 + std::size_t{length};
  }
  return pos;
}

// The first cause of death stays: on a dead engine this does nothing.
void SftpEngine::close(SftpError why) {
  if (!dead()) fail(std::move(why));
}

// death_ is set first, so a request made from one of the callbacks below is refused at once
// instead of being queued. The requests are moved out of pending_ before any is answered, since
// their callbacks may call back into the engine.
void SftpEngine::fail(SftpError why) {
  death_ = why;
  landing_.reset();
  if (death_hook_) death_hook_(why);
  if (auto version = std::exchange(version_done_, nullptr)) version(why);
  std::vector<std::pair<std::uint32_t, Pending>> failed(std::make_move_iterator(pending_.begin()),
                                                         std::make_move_iterator(pending_.end()));
  pending_.clear();
  expired_.clear();
  // By id, which is the order of sending until the counter wraps.
  std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, request] : failed) request.done(why);
}

// Ends the requests whose deadline is at or before `now`. Their ids go to expired_, so that a
// reply that still comes is dropped quietly rather than taken for a protocol error. Callbacks run
// only after the walk over pending_, which they may change.
void SftpEngine::expire(Clock::time_point now) {
  std::vector<std::pair<std::uint32_t, Pending>> late;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.deadline <= now) {
      late.emplace_back(it->first, std::move(it->second));
      expired_.insert(it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(late.begin(), late.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto seconds = std::chrono::duration<double>(settings_.request_time_limit).count();
  for (auto& [id, request] : late) {
    request.done(SftpError::of(SftpError::Kind::Timeout, fmt::format("no reply within {} s", seconds)));
  }
}

// Parses one packet without its length field; the caller has made sure that it has at least its
// type byte. A WireError leaves the request in pending_, so fail() answers it along with the
// others.
void SftpEngine::handle_packet(std::span<const std::uint8_t> body) {
  std::uint8_t type = body[0];
  ReplyCallback done;
  Result<Reply> result{Reply{}};
  try {
    WireReader in(body.subspan(1));
    if (type == proto::kVersionReply) {
      if (!version_done_) throw WireError("VERSION without INIT");
      ServerInfo info;
      info.version = in.u32();
      while (!in.at_end()) {
        // A local fixes the order of the two reads; inside one argument list it would be left
        // open.
        std::string name = in.str();
        info.extensions.emplace_back(std::move(name), in.str());
      }
      server_ = info;
      // The callback is taken out before it is called, so a second VERSION finds none and counts
      // as a protocol error.
      std::exchange(version_done_, nullptr)(std::move(info));
      return;
    }
    std::uint32_t id = in.u32();
    auto it = pending_.find(id);
    if (it == pending_.end()) {
      if (expired_.erase(id) > 0) return;  // the reply of a request that timed out
      throw WireError(fmt::format("reply to unknown request id {}", id));
    }
    Expect expect = it->second.expect;
    switch (type) {
      case proto::kStatus: {
        std::uint32_t code = in.u32();
        // The message and the language tag may each be missing: a status that ends after its code
        // is accepted, and the text then becomes "status 4" for code 4.
        std::string message = in.at_end() ? std::string() : in.str();
        if (!in.at_end()) (void)in.str();  // language tag
        if (code != proto::kOk) {
          result = SftpError::status(code, message.empty() ? fmt::format("status {}", code) : message);
        } else if (expect != Expect::Ok) {
          // Fails this request alone; the packet itself is well formed, so the engine lives on. A
          // value of the wrong kind, by contrast, throws and ends it.
          result = SftpError::of(SftpError::Kind::Protocol, "an OK status where a value was due");
        }
        break;
      }
      case proto::kHandle: {
        if (expect != Expect::Handle) throw WireError("unexpected HANDLE reply");
        std::string handle = in.str();
        // An OPEN that was sent with a guess settles whether this server gives a freed handle out
        // again; each later guess renews the verdict.
        if (const auto& guess = it->second.guess) reuses_handles_ = *guess == handle;
        // The handle is in use again, whichever request received it, so it can no longer be
        // foreseen for the next OPEN.
        if (freed_handle_ == handle) freed_handle_.reset();
        result = Reply{std::move(handle)};
        break;
      }
      case proto::kData: {
        if (expect != Expect::Data) throw WireError("unexpected DATA reply");
        auto data = in.str_bytes();
        Bytes& into = it->second.into;
        if (data.size() <= it->second.asked) {
          into.assign(data.begin(), data.end());
          result = Reply{std::move(into)};
        } else {
          result = Reply{Bytes(data.begin(), data.end())};  // more than was asked for: the reader refuses it
        }
        break;
      }
      case proto::kName: {
        if (expect != Expect::Name) throw WireError("unexpected NAME reply");
        std::uint32_t count = in.u32();
        // A name takes at least 12 bytes: two string lengths and the attribute flags, 4 each. With
        // 120 bytes left at most 10 are believed, which bounds the reserve() below.
        if (count > in.left() / 12) throw WireError("name count beyond the packet");
        std::vector<NameEntry> names;
        names.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          NameEntry entry;
          entry.filename = in.str();
          entry.longname = in.str();
          entry.attrs = read_attrs(in);
          names.push_back(std::move(entry));
        }
        result = Reply{std::move(names)};
        break;
      }
      case proto::kAttrs:
        if (expect != Expect::Attrs) throw WireError("unexpected ATTRS reply");
        result = Reply{read_attrs(in)};
        break;
      case proto::kExtendedReply: {
        if (expect != Expect::ExtendedReply) throw WireError("unexpected EXTENDED_REPLY");
        // The content depends on the extension, so it is passed on raw, past the type (1 byte) and
        // the id (4), for the request's own callback to parse. The empty reader then satisfies the
        // check for trailing bytes.
        auto rest = body.subspan(5);
        result = Reply{Bytes(rest.begin(), rest.end())};
        in = WireReader({});
        break;
      }
      default:
        throw WireError(fmt::format("unknown packet type {}", type));
    }
    if (!in.at_end()) throw WireError("trailing bytes");
    // The entry is removed before the callback runs, which may submit requests or close the
    // engine. The call stands outside the try block, so an exception of the callback is not
    // mistaken for a bad packet.
    done = std::move(it->second.done);
    pending_.erase(it);
  } catch (const WireError& e) {
    fail(SftpError::of(SftpError::Kind::Protocol, fmt::format("bad {} packet: {}", type_name(type), e.what())));
    return;
  }
  done(std::move(result));
}

bool SftpEngine::refuse_if_dead(const ReplyCallback& done) {
  if (!dead()) return false;
  done(*death_);
  return true;
}

// Picks the next free id. Zero is skipped because the request methods return it for "nothing was
// sent". An expired id is skipped because its late reply could otherwise be taken for the new
// request's. The id is reserved only by submit(), so each begin() should lead straight to it.
std::pair<PacketWriter, std::uint32_t> SftpEngine::begin(std::uint8_t type) {
  while (next_id_ == 0 || pending_.count(next_id_) > 0 || expired_.count(next_id_) > 0) ++next_id_;
  std::uint32_t id = next_id_++;
  PacketWriter out(type);
  out.u32(id);
  return {std::move(out), id};
}

std::uint32_t SftpEngine::submit(PacketWriter packet, std::uint32_t id, Expect expect, ReplyCallback done) {
  return submit_bytes(std::move(packet).finish(), id, expect, std::move(done));
}

// Every request but INIT passes here. When it returns 0, `done` has already been called with the
// error, before the return; otherwise the callback runs later, from feed(), expire() or fail().
// Callers may therefore complete the entry in pending_ right after a nonzero return.
std::uint32_t SftpEngine::submit_bytes(Bytes packet, std::uint32_t id, Expect expect, ReplyCallback done) {
  if (refuse_if_dead(done)) return 0;
  // The limit applies to the length field's value, which leaves out its own 4 bytes.
  if (packet.size() - 4 > settings_.max_packet) {
    done(SftpError::of(SftpError::Kind::Local,
                       fmt::format("request of {} bytes exceeds the maximum packet of {}", packet.size() - 4,
                                   settings_.max_packet)));
    return 0;
  }
  out_.push_back(std::move(packet));
  pending_.emplace(id, Pending{expect, std::move(done), Clock::now() + settings_.request_time_limit, {}, 0, {}, false});
  return id;
}

// INIT and VERSION carry no request id, so the callback is kept apart from pending_ and expire()
// does not look at it.
void SftpEngine::init(VersionCallback done) {
  if (dead()) return done(*death_);
  version_done_ = std::move(done);
  PacketWriter out(proto::kInit);
  out.u32(proto::kVersion);
  out_.push_back(std::move(out).finish());
}

// The handle of the latest CLOSE, as long as nothing can have taken it: an OPEN or OPENDIR still
// under way might be given it first.
std::optional<std::string> SftpEngine::free_handle() const {
  if (!freed_handle_ || dead()) return std::nullopt;
  for (const auto& [id, request] : pending_) {
    if (request.expect == Expect::Handle) return std::nullopt;  // it may take the freed handle first
  }
  return freed_handle_;
}

std::optional<std::string> SftpEngine::likely_next_handle() const {
  // Needs a proven habit: an undecided reuses_handles_ is as good as no.
  if (reuses_handles_ != true || !free_handle()) return std::nullopt;
  // Requests sent on a guess go out only while the channel has nothing else under way but
  // CLOSEs: no request of another caller can come between them and the OPEN.
  for (const auto& [id, request] : pending_) {
    if (!request.close) return std::nullopt;
  }
  return freed_handle_;
}

std::uint32_t SftpEngine::open(std::string_view path, std::uint32_t flags, const FileAttrs& attrs,
                               HandleCallback done) {
  // The comma calls back with the error and then returns 0, as for any request not sent.
  if (auto bad = bad_attrs(attrs)) return done(*bad), 0;
  // Whether the server gives the freed handle out again shows in the answer of an OPEN sent
  // while the guess holds.
  std::optional<std::string> guess = reuses_handles_ != false ? free_handle() : std::nullopt;
  auto [out, id] = begin(proto::kOpen);
  out.str(path).u32(flags);
  write_attrs(out, attrs);
  const std::uint32_t sent = submit(std::move(out), id, Expect::Handle, unwrap<std::string>(std::move(done)));
  if (sent != 0) pending_.at(sent).guess = std::move(guess);
  return sent;
}

std::uint32_t SftpEngine::close_handle(std::string_view handle, StatusCallback done) {
  auto [out, id] = begin(proto::kClose);
  out.str(handle);
  const std::uint32_t sent = submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
  // The handle counts as free once the CLOSE is queued, without waiting for its answer: a server
  // that works through requests in order has closed it before it sees a later OPEN. A CLOSE that
  // was not sent frees nothing.
  if (sent != 0) {
    freed_handle_ = std::string(handle);
    pending_.at(sent).close = true;
  }
  return sent;
}

std::uint32_t SftpEngine::read(std::string_view handle, std::uint64_t offset, std::uint32_t length,
                               DataCallback done, Bytes into) {
  auto [out, id] = begin(proto::kRead);
  out.str(handle).u64(offset).u32(length);
  const std::uint32_t sent = submit(std::move(out), id, Expect::Data, unwrap<Bytes>(std::move(done)));
  if (sent != 0) {
    // The buffer keeps what capacity it has; it is sized to the data when the data comes.
    Pending& pending = pending_.at(sent);
    pending.into = std::move(into);
    // The upper bound for data received into the buffer, checked by begin_landing() and
    // handle_packet().
    pending.asked = length;
  }
  return sent;
}

std::uint32_t SftpEngine::write(std::string_view handle, std::uint64_t offset, std::span<const std::uint8_t> data,
                                StatusCallback done) {
  auto [out, id] = begin(proto::kWrite);
  out.str(handle).u64(offset).str(data);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

// Sends a packet whose data already stands behind a gap for the header, so the data is not copied.
// The gap must be exactly write_header_size() for this handle, as everything after it is sent as
// data. Too small a packet throws here instead of going to `done`.
std::uint32_t SftpEngine::write_prepared(std::string_view handle, std::uint64_t offset, Bytes packet,
                                         StatusCallback done) {
  const std::size_t header = write_header_size(handle.size());
  if (packet.size() < header) throw std::invalid_argument("a prepared WRITE without room for its header");
  auto [out, id] = begin(proto::kWrite);
  out.str(handle).u64(offset).u32(static_cast<std::uint32_t>(packet.size() - header));
  Bytes head = std::move(out).finish();
  // finish() saw only the header, so its length field is rewritten for the whole packet. With a
  // 4-byte handle the header is 29 bytes; with 32768 bytes of data the packet has 32797 and the
  // field must say 32793, highest byte first.
  std::uint32_t body = static_cast<std::uint32_t>(packet.size() - 4);
  for (int i = 0; i < 4; ++i) head[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (24 - 8 * i));
  std::copy(head.begin(), head.end(), packet.begin());
  return submit_bytes(std::move(packet), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::lstat(std::string_view path, AttrsCallback done) {
  auto [out, id] = begin(proto::kLstat);
  out.str(path);
  return submit(std::move(out), id, Expect::Attrs, unwrap<FileAttrs>(std::move(done)));
}

std::uint32_t SftpEngine::fstat(std::string_view handle, AttrsCallback done) {
  auto [out, id] = begin(proto::kFstat);
  out.str(handle);
  return submit(std::move(out), id, Expect::Attrs, unwrap<FileAttrs>(std::move(done)));
}

std::uint32_t SftpEngine::setstat(std::string_view path, const FileAttrs& attrs, StatusCallback done) {
  if (auto bad = bad_attrs(attrs)) return done(*bad), 0;
  auto [out, id] = begin(proto::kSetstat);
  out.str(path);
  write_attrs(out, attrs);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::fsetstat(std::string_view handle, const FileAttrs& attrs, StatusCallback done) {
  if (auto bad = bad_attrs(attrs)) return done(*bad), 0;
  auto [out, id] = begin(proto::kFsetstat);
  out.str(handle);
  write_attrs(out, attrs);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::opendir(std::string_view path, HandleCallback done) {
  auto [out, id] = begin(proto::kOpendir);
  out.str(path);
  return submit(std::move(out), id, Expect::Handle, unwrap<std::string>(std::move(done)));
}

std::uint32_t SftpEngine::readdir(std::string_view handle, NamesCallback done) {
  auto [out, id] = begin(proto::kReaddir);
  out.str(handle);
  return submit(std::move(out), id, Expect::Name, unwrap<std::vector<NameEntry>>(std::move(done)));
}

std::uint32_t SftpEngine::remove(std::string_view path, StatusCallback done) {
  auto [out, id] = begin(proto::kRemove);
  out.str(path);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::mkdir(std::string_view path, const FileAttrs& attrs, StatusCallback done) {
  if (auto bad = bad_attrs(attrs)) return done(*bad), 0;
  auto [out, id] = begin(proto::kMkdir);
  out.str(path);
  write_attrs(out, attrs);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::rmdir(std::string_view path, StatusCallback done) {
  auto [out, id] = begin(proto::kRmdir);
  out.str(path);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

// The caller gets the list of names as the server sent it, and has to cope with one that is empty
// or has several entries.
std::uint32_t SftpEngine::realpath(std::string_view path, NamesCallback done) {
  auto [out, id] = begin(proto::kRealpath);
  out.str(path);
  return submit(std::move(out), id, Expect::Name, unwrap<std::vector<NameEntry>>(std::move(done)));
}

std::uint32_t SftpEngine::stat(std::string_view path, AttrsCallback done) {
  auto [out, id] = begin(proto::kStat);
  out.str(path);
  return submit(std::move(out), id, Expect::Attrs, unwrap<FileAttrs>(std::move(done)));
}

std::uint32_t SftpEngine::rename(std::string_view from, std::string_view to, StatusCallback done) {
  auto [out, id] = begin(proto::kRename);
  out.str(from).str(to);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::readlink(std::string_view path, NamesCallback done) {
  auto [out, id] = begin(proto::kReadlink);
  out.str(path);
  return submit(std::move(out), id, Expect::Name, unwrap<std::vector<NameEntry>>(std::move(done)));
}

std::uint32_t SftpEngine::symlink(std::string_view target, std::string_view link_path, StatusCallback done) {
  // The target goes first, the order OpenSSH's server reads; swapped, the link would be made at
  // the target's path.
  auto [out, id] = begin(proto::kSymlink);
  out.str(target).str(link_path);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

// Checks against the extensions announced in VERSION, so it refuses them all until that reply is
// in. The refusal has the same status code a server would send, which lets callers treat both
// alike.
std::optional<SftpError> SftpEngine::unsupported(std::string_view extension) const {
  if (dead()) return *death_;
  if (server_.has(extension)) return std::nullopt;
  return SftpError::status(proto::kOpUnsupported, fmt::format("the server does not offer {}", extension));
}

// Asks for the server's own limits and only reports them; applying one is left to the caller, for
// example through lower_max_packet().
std::uint32_t SftpEngine::limits(LimitsCallback done) {
  if (auto no = unsupported(proto::kExtLimits)) return done(*no), 0;
  auto [out, id] = begin(proto::kExtended);
  out.str(proto::kExtLimits);
  return submit(std::move(out), id, Expect::ExtendedReply, [this, done = std::move(done)](Result<Reply> r) {
    if (!r) return done(r.error());
    try {
      WireReader in(std::get<Bytes>(r.value()));
      ServerLimits limits;
      limits.max_packet_length = in.u64();
      limits.max_read_length = in.u64();
      limits.max_write_length = in.u64();
      limits.max_open_handles = in.u64();
      done(limits);
    } catch (const WireError& e) {
      auto error = SftpError::of(SftpError::Kind::Protocol, fmt::format("bad limits reply: {}", e.what()));
      // The caller hears of its own request first; then the engine closes, because a malformed
      // reply counts as a protocol failure here as in handle_packet(). The request is already out
      // of pending_, so it is not answered twice.
      done(error);
      close(error);
    }
  });
}

std::uint32_t SftpEngine::posix_rename(std::string_view from, std::string_view to, StatusCallback done) {
  if (auto no = unsupported(proto::kExtPosixRename)) return done(*no), 0;
  auto [out, id] = begin(proto::kExtended);
  out.str(proto::kExtPosixRename).str(from).str(to);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::fsync(std::string_view handle, StatusCallback done) {
  if (auto no = unsupported(proto::kExtFsync)) return done(*no), 0;
  auto [out, id] = begin(proto::kExtended);
  out.str(proto::kExtFsync).str(handle);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::hardlink(std::string_view target, std::string_view link_path, StatusCallback done) {
  if (auto no = unsupported(proto::kExtHardlink)) return done(*no), 0;
  auto [out, id] = begin(proto::kExtended);
  out.str(proto::kExtHardlink).str(target).str(link_path);
  return submit(std::move(out), id, Expect::Ok, unwrap_status(std::move(done)));
}

std::uint32_t SftpEngine::statvfs(std::string_view path, FsStatsCallback done) {
  if (auto no = unsupported(proto::kExtStatvfs)) return done(*no), 0;
  auto [out, id] = begin(proto::kExtended);
  out.str(proto::kExtStatvfs).str(path);
  return submit(std::move(out), id, Expect::ExtendedReply, [this, done = std::move(done)](Result<Reply> r) {
    if (!r) return done(r.error());
    try {
      WireReader in(std::get<Bytes>(r.value()));
      FsStats s;
      // Eleven u64 values, 88 bytes, in the order they have in the reply; moving a name in this
      // list would put values in the wrong fields without any error.
      for (std::uint64_t* field : {&s.bsize, &s.frsize, &s.blocks, &s.bfree, &s.bavail, &s.files, &s.ffree,
                                   &s.favail, &s.fsid, &s.flag, &s.namemax}) {
        *field = in.u64();
      }
      done(s);
    } catch (const WireError& e) {
      auto error = SftpError::of(SftpError::Kind::Protocol, fmt::format("bad statvfs reply: {}", e.what()));
      done(error);
      close(error);
    }
  });
}

}  // namespace brinvale::sftp::client
