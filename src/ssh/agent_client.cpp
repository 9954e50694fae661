/*
 * Talks to an SSH agent over a Unix socket and serves a narrowed view of it to a second client.
 * Both directions use the same framing, a four-byte big-endian length followed by a type byte and
 * payload. AgentClient sends a request and waits for its reply under a lock. SingleIdentityAgent
 * runs a thread that answers requests on one end of a socket pair from the selected identity, and
 * forwards matching sign requests through the AgentClient it was given, which must therefore
 * outlive it.
 */
#include "ssh/agent_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace brinvale::ssh {
namespace {

constexpr std::uint8_t kFailure = 5;
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint8_t kSignRequest = 13;
// Bounds the allocation in read_message(), since the length comes from the peer.
constexpr std::size_t kMaxMessage = 256 * 1024;

std::string os_error(int error) { return std::generic_category().message(error); }

void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void put_string(std::string& out, const std::string& s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Reads fields of a wire message; throws AgentError at the end of the data.
class Reader {
 public:
  // Keeps only a view, so the message must outlive the reader; the fields read out of it are
  // copies.
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint32_t u32() {
    need(4);
    auto p = reinterpret_cast<const unsigned char*>(data_.data());
    std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    data_.remove_prefix(4);
    return v;
  }
  std::string string() {
    auto n = u32();
    need(n);
    std::string s(data_.substr(0, n));
    data_.remove_prefix(n);
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (data_.size() < n) throw AgentError("malformed message from the agent");
  }
  std::string_view data_;
};

// Sends everything, going on after partial sends and interrupts. MSG_NOSIGNAL turns a closed peer
// into a false result; without it the process would get SIGPIPE.
bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly n bytes; false at the end of the stream or on an error.
bool read_exact(int fd, char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, out + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Answers one message without its length prefix, or nothing at the end of the stream, on an error
// or for a length out of range. A message it returns has at least one byte, which is why callers
// can read the type at index 0 unchecked.
std::optional<std::string> read_message(int fd) {
  char head[4];
  if (!read_exact(fd, head, 4)) return std::nullopt;
  auto size = Reader(std::string_view(head, 4)).u32();
  if (size == 0 || size > kMaxMessage) return std::nullopt;
  std::string body(size, '\0');
  if (!read_exact(fd, body.data(), size)) return std::nullopt;
  return body;
}

// A frame has the same layout as a wire string, so put_string() builds it.
std::string framed(const std::string& message) {
  std::string out;
  put_string(out, message);
  return out;
}

}  // namespace

// A blob too short for its first string gives an empty name instead of an exception, which
// list_identities() uses as its test for an unreadable key.
std::string AgentIdentity::type_name() const {
  try {
    return Reader(blob).string();
  } catch (const AgentError&) {
    return {};
  }
}

bool AgentIdentity::is_certificate() const { return type_name().find("-cert-v01@openssh.com") != std::string::npos; }

std::string AgentIdentity::key_algorithm() const {
  std::string name = type_name();
  constexpr std::string_view suffix = "-cert-v01@openssh.com";
  if (auto at = name.find(suffix); at != std::string::npos) name.erase(at, suffix.size());
  return name;
}

AgentClient AgentClient::connect_from_env() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (path == nullptr || *path == '\0') throw AgentError("environment variable SSH_AUTH_SOCK not found");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, so a length equal to the array size is
  // already too long for the strcpy below.
  if (std::strlen(path) >= sizeof address.sun_path) throw AgentError(fmt::format("{}: path too long", path));
  std::strcpy(address.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw AgentError(os_error(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first because close() may change errno.
    const int error = errno;
    ::close(fd);
    throw AgentError(fmt::format("{}: {}", path, os_error(error)));
  }
  return AgentClient(fd);
}

// Leaves -1 behind so that only the new object closes the socket. The mutex is not moved; the new
// object starts with its own, so no other thread may be using the old one.
AgentClient::AgentClient(AgentClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AgentClient::~AgentClient() {
  if (fd_ >= 0) ::close(fd_);
}

// The lock spans both the write and the read, because replies carry no request number and are
// matched by order alone. A second caller waits until the first has its reply.
std::string AgentClient::transact(const std::string& message) {
  std::lock_guard lock(mutex_);
  if (!write_all(fd_, framed(message))) throw AgentError(fmt::format("writing to the agent failed: {}", os_error(errno)));
  auto reply = read_message(fd_);
  if (!reply) throw AgentError("the agent closed the connection");
  return *reply;
}

std::vector<AgentIdentity> AgentClient::list_identities() {
  auto reply = transact(std::string(1, static_cast<char>(kRequestIdentities)));
  if (static_cast<std::uint8_t>(reply[0]) != kIdentitiesAnswer) throw AgentError("the agent refused to list its keys");
  Reader reader(std::string_view(reply).substr(1));
  auto count = reader.u32();
  std::vector<AgentIdentity> identities;
  for (std::uint32_t i = 0; i < count; ++i) {
    AgentIdentity identity;
    identity.blob = reader.string();
    identity.comment = reader.string();
    if (identity.type_name().empty()) throw AgentError("the agent listed a key that cannot be read");
    identities.push_back(std::move(identity));
  }
  return identities;
}

// The thread starts last, once both descriptor pairs exist. A constructor that throws gets no
// destructor call, so each failure path closes what was opened before it.
SingleIdentityAgent::SingleIdentityAgent(AgentClient& upstream) : upstream_(upstream) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw AgentError(os_error(errno));
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    throw AgentError(os_error(error));
  }
  own_fd_ = pair[0];
  client_fd_ = pair[1];
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error& e) {  // under the system's thread limit
    for (int fd : {pair[0], pair[1], stop_pipe_[0], stop_pipe_[1]}) ::close(fd);
    throw AgentError(e.code().message());
  }
}

// The byte in the pipe wakes the thread out of poll(), and the descriptors are closed only after
// the join because the thread uses them until then. If it is forwarding a sign request, the join
// waits for the agent's reply.
SingleIdentityAgent::~SingleIdentityAgent() {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(stop_pipe_[1], &byte, 1);
  thread_.join();
  ::close(own_fd_);
  if (client_fd_ >= 0) ::close(client_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

// Leaves -1, so the destructor closes this end only if nobody took it; a second call answers -1.
int SingleIdentityAgent::take_client_fd() { return std::exchange(client_fd_, -1); }

void SingleIdentityAgent::select(const AgentIdentity& identity) {
  std::lock_guard lock(mutex_);
  selected_ = identity;
}

void SingleIdentityAgent::serve() {
  for (;;) {
    pollfd fds[2] = {{own_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop takes precedence over a request that is waiting.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // A hang-up of the other end also wakes poll(); the read then finds the end of the stream and
    // the thread finishes.
    auto request = read_message(own_fd_);
    if (!request) return;
    if (!write_all(own_fd_, framed(answer(*request)))) return;
  }
}

std::string SingleIdentityAgent::answer(const std::string& request) {
  const std::string failure(1, static_cast<char>(kFailure));
  std::optional<AgentIdentity> identity;
  {
    // Held just for the copy, so select() does not wait while the real agent signs. A request
    // already being answered keeps the identity it started with.
    std::lock_guard lock(mutex_);
    identity = selected_;
  }
  const auto type = static_cast<std::uint8_t>(request[0]);
  if (type == kRequestIdentities) {
    std::string reply(1, static_cast<char>(kIdentitiesAnswer));
    // With nothing selected the answer is a valid, empty list, not a failure.
    put_u32(reply, identity ? 1 : 0);
    if (identity) {
      put_string(reply, identity->blob);
      put_string(reply, identity->comment);
    }
    return reply;
  }
  if (type == kSignRequest && identity) {
    try {
      // The key blob is the first field of a sign request. Other keys are refused here even if the
      // real agent holds them; a match is forwarded unchanged, and an error on the way becomes a
      // failure reply so that the thread goes on serving.
      if (Reader(std::string_view(request).substr(1)).string() != identity->blob) return failure;
      return upstream_.transact(request);
    } catch (const AgentError&) {
      return failure;
    }
  }
  return failure;
}

}  // namespace brinvale::ssh
