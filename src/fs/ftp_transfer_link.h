#pragma once

// The connections of an FTP session's single-file transfers, as the transfer layer sees them:
// one logged-in connection lent for one download or upload (an idle pooled one, a new one, one
// handed back to the pool within 20 s, at last the control connection) with its transfer type
// kept, and the data connection of its RETR or STOR. Failures carry the FTP client's texts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_error.h"
#include "ftp/pool.h"

namespace brinvale::ftp {
struct FtpEntry;
class DataStream;
class FtpClient;
}  // namespace brinvale::ftp

namespace brinvale::fs {

struct ActiveFtpSession;
struct FtpLook;

// A failed command or data transfer. what() is the client's text ("[550] No such file.", "timed
// out after 30 s"); the kind tells a lost connection, a refused argument and a stop test
// that ended a wait from the server's refusals, whose reply code code() gives.
class FtpLinkError : public TextError {
 public:
  enum class Kind { Refusal, Lost, RefusedArgument, Stopped, Other };
  FtpLinkError(const std::string& text, Kind kind, int code = 0) : TextError(text), kind_(kind), code_(code) {}
  Kind kind() const { return kind_; }
  bool lost() const { return kind_ == Kind::Lost; }
  // The server's reply code for a Refusal, else 0.
  int code() const { return code_; }

 private:
  Kind kind_;
  int code_;
};

// The data connection of one RETR or STOR; every call throws FtpLinkError. finish() closes it
// and checks the closing reply (226 or 250).
class FtpDataLink {
 public:
  explicit FtpDataLink(std::unique_ptr<ftp::DataStream> stream);
  ~FtpDataLink();
  FtpDataLink(FtpDataLink&&) noexcept;
  FtpDataLink& operator=(FtpDataLink&&) noexcept;

  // Up to out.size() bytes; 0 at the end of the data.
  std::size_t read(std::span<std::uint8_t> out);
  void write(std::span<const std::uint8_t> data);
  void finish();
  // On a TLS connection the close-notify, whose failure is the stream's (before finish()).
  void flush();
  // A test looked at about every 50 ms while a read or write waits (FtpLinkError::Kind::Stopped).
  void stop_when(std::function<bool()> stop);

 private:
  std::unique_ptr<ftp::DataStream> stream_;
};

// One logged-in connection lent to a transfer. Remote paths are sent as given.
class FtpTransferLink {
 public:
  FtpTransferLink(ftp::FtpClient& client, bool& binary) : client_(client), binary_(binary) {}

  // TYPE I or TYPE A N when the connection is in the other type; a failure throws the text
  // that ends the transfer ("FTP failed to set transfer mode: {}") as FtpLinkError (of the
  // client's kind).
  void use_type(bool binary);
  // What the server says of the path (fs::look_on, SIZE in the binary type); throws
  // FtpLinkError for a lost connection and a refused argument.
  fs::FtpLook look(const std::string& path);
  // RETR and STOR: the data connection after the server's 125/150; throw FtpLinkError.
  FtpDataLink retr(const std::string& path);
  FtpDataLink stor(const std::string& path);
  // The entries of a folder (ftp::list_ftp_dir_entries); with `keep_folder` the connection is
  // back in its working folder afterwards (the control connection's folder is the session's).
  // Throws FtpLinkError.
  std::vector<ftp::FtpEntry> list(const std::string& folder, std::atomic<std::uint8_t>& mlsd, bool keep_folder);
  // The remote parent folders of a refused STOR: the whole parent in one MKD, else each
  // ancestor from the top; every refusal of the server is ignored (a lost connection throws).
  void make_parents(const std::string& path);

 private:
  ftp::FtpClient& client_;
  bool& binary_;
};

// One logged-in connection lent to one transfer: an idle pooled connection, else a new one,
// else one handed back to the pool within 20 s (while `cancelled` stays false), else the
// control connection under its lock, whose type is put back to binary when the lease ends. A
// lent connection goes back to the pool when the lease ends, unless the transfer spoiled it
// (a failure): then it is dropped.
class FtpLease {
 public:
  // Nothing when `cancelled` answered true while it waited. Throws FtpLinkError ("FTP control
  // connection is not available") when the session has no connection at all.
  static std::unique_ptr<FtpLease> take(fs::ActiveFtpSession& session, const std::function<bool()>& cancelled);
  ~FtpLease();
  FtpLease(const FtpLease&) = delete;
  FtpLease& operator=(const FtpLease&) = delete;

  bool has_link() const { return link_.has_value(); }
  FtpTransferLink& link() { return *link_; }
  bool on_control() const { return control_lock_.owns_lock(); }
  void spoil() { spoiled_ = true; }
  bool spoiled() const { return spoiled_; }

  // After a failure of a transfer that began on an idle pooled connection and left it lost
  // (the server closed it while it was idle): that one is dropped and the rest of the policy
  // lends another. No: not such a case (nothing changes); Cancelled: stopped while waiting
  // (the lease then has no link). Throws as take().
  enum class Replaced { Yes, No, Cancelled };
  Replaced replace_lost(const std::function<bool()>& cancelled);

 private:
  explicit FtpLease(fs::ActiveFtpSession& session) : session_(session) {}
  // Everything but an idle pooled connection; false when cancelled while waiting.
  bool take_other(const std::function<bool()>& cancelled);
  void lend(ftp::PooledFtpStream stream, bool idle);

  fs::ActiveFtpSession& session_;
  std::optional<ftp::PooledFtpStream> lent_;
  bool from_idle_ = false;
  std::unique_lock<std::timed_mutex> control_lock_;
  bool control_binary_ = false;
  std::optional<FtpTransferLink> link_;
  bool spoiled_ = false;
};

// The transfer type by the session's rule for an option ("ascii"/"text", "binary"/"image",
// else automatic by name; an upload's automatic choice also looks at the file's bytes, and
// throws std::runtime_error with its text when they cannot be read).
bool ftp_download_is_binary(const std::optional<std::string>& mode, std::string_view name);
bool ftp_upload_is_binary(const std::optional<std::string>& mode, std::string_view name, int fd);

}  // namespace brinvale::fs
