// The SFTP channels an ActiveSession lends out: the primary one and the transfer pool.
#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "ssh/connection.h"
#include "ssh/session.h"
#include "ssh/sftp_channel.h"

namespace brinvale::ssh {
namespace {

using sftp::client::SftpSession;

constexpr const char* kTarget = "ssh::session";
constexpr std::chrono::seconds kStartLimit{15};

}  // namespace

std::shared_ptr<SftpSession> ActiveSession::open_sftp_subsystem(const std::shared_ptr<SshConnection>& connection) {
  // Waits for the channel to open under that call's own 30 s limit; the 15 s below start counting
  // only afterwards.
  auto transport = open_sftp_transport(connection);
  // The start runs on a thread of its own so that it can be given up after 15 s; the channel
  // is then ended, which makes the start fail at once.
  auto abort = sftp_transport_abort(*transport);
  // The transport moves into the task here, which is why the abort function had to be taken from
  // it first.
  auto starting = std::async(std::launch::async, [transport = std::move(transport)]() mutable {
    return SftpSession::start(std::move(transport));
  });
  if (starting.wait_for(kStartLimit) != std::future_status::ready) {
    abort("the SFTP session did not start in time");
    // The result is discarded even if the start succeeded just after the limit, so the caller gets
    // the timeout error either way.
    static_cast<void>(starting.get());  // fails soon: its session closes the channel
    throw SftpChannelError(
        "SFTP session initialization timed out after 15s. Ensure SFTP subsystem is enabled on the server.");
  }
  auto started = starting.get();
  if (!started) throw SftpChannelError(fmt::format("Failed to initialize SFTP session: {}", started.error().describe()));
  return std::shared_ptr<SftpSession>(std::move(started).value());
}

std::shared_ptr<SftpSession> ActiveSession::get_sftp() const {
  std::shared_ptr<SftpSession> ended;  // released after the lock
  // Held through the whole opening: callers arriving meanwhile wait, then share the channel just
  // opened instead of opening a second one.
  std::unique_lock lock(sftp->mutex);
  if (sftp->session && sftp->session->alive()) return sftp->session;
  if (sftp->session) {
    app::logging::info(kTarget, "Primary SFTP session for session '{}' has ended; opening a new one", id);
    // Emptied before the new opening, so if that throws, the slot stays empty and the next call
    // tries again.
    ended = std::exchange(sftp->session, nullptr);
  }
  app::logging::info(kTarget, "Opening primary SFTP subsystem channel for session '{}'", id);
  auto opened = open_sftp_subsystem(connection);
  app::logging::info(kTarget, "Primary SFTP session initialized for session '{}'", id);
  sftp->session = opened;
  return opened;
}

std::shared_ptr<SftpSession> ActiveSession::get_transfer_sftp() const {
  std::vector<std::shared_ptr<SftpSession>> ended;  // released after the lock
  {
    // The block ends this lock before get_sftp takes the slot's lock, so the two are not held
    // together here.
    std::unique_lock lock(transfer_sftp_pool->mutex);
    auto& sessions = transfer_sftp_pool->sessions;
    for (auto it = sessions.begin(); it != sessions.end();) {
      if ((*it)->alive()) {
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = sessions.erase(it);
      }
    }
    if (!ended.empty()) {
      app::logging::debug(kTarget, "Dropped {} ended transfer SFTP channel(s) of session '{}'", ended.size(), id);
    }
    // Needs a non-empty pool, since it divides by the size. The counter keeps running while the
    // pool changes, and the remainder keeps the index in range: with 4 channels, counter 5 picks
    // index 1 and the next call index 2.
    auto pick = [&] {
      const std::size_t n = transfer_sftp_next.fetch_add(1);
      return sessions[n % sessions.size()];
    };
    // Reuse starts only at capacity: with 3 live channels a fourth is opened, even if the others
    // are idle.
    if (sessions.size() >= SftpPool::kCapacity) return pick();
    try {
      auto opened = open_sftp_subsystem(connection);
      sessions.push_back(opened);
      app::logging::debug(kTarget, "Opened transfer SFTP channel {}/{} for session '{}'", sessions.size(),
                     SftpPool::kCapacity, id);
      return opened;
    } catch (const SftpChannelError& e) {
      app::logging::debug(kTarget, "Could not open extra transfer SFTP channel for '{}' ({}); reusing existing SFTP session",
                     id, e.what());
      // With an empty pool, control falls through to the primary channel, whose own failure does
      // reach the caller.
      if (!sessions.empty()) return pick();
    }
  }
  return get_sftp();
}

bool ActiveSession::in_transfer_pool(const std::shared_ptr<SftpSession>& channel) const {
  std::lock_guard lock(transfer_sftp_pool->mutex);
  const auto& sessions = transfer_sftp_pool->sessions;
  // Compares pointers, not liveness: an ended channel still counts until get_transfer_sftp drops
  // it or the pool is released.
  return std::find(sessions.begin(), sessions.end(), channel) != sessions.end();
}

// The ssh:: qualifier is needed because the bare name would find this member function, which takes
// no arguments.
void ActiveSession::release_sftp_channels() const { ssh::release_sftp_channels(*sftp, *transfer_sftp_pool); }

void release_sftp_channels(SftpSlot& slot, SftpPool& pool) {
  // Declared outside the locked block, so a last reference dropped here destroys its session after
  // the mutex is free. The transfer channels below follow the same pattern.
  std::shared_ptr<SftpSession> primary;
  {
    std::lock_guard lock(slot.mutex);
    primary = std::exchange(slot.session, nullptr);
  }
  std::vector<std::shared_ptr<SftpSession>> transfers;
  {
    std::lock_guard lock(pool.mutex);
    transfers = std::exchange(pool.sessions, {});
  }
}

}  // namespace brinvale::ssh
