#include "sftp/open_for_reading.h"

namespace brinvale::sftp::client {

Status refuse_special_file(const FileAttrs& attrs) {
  if (!attrs.permissions || attrs.is_regular() || attrs.is_dir()) return {};
  return SftpError::of(SftpError::Kind::Refused, kNotRegularFile);
}

Result<RemoteFile> open_for_reading(SftpSession& sftp, const std::string& path) {
  if (auto attrs = sftp.stat(path)) {
    if (Status readable = refuse_special_file(attrs.value()); !readable) return readable.error();
  }
  return sftp.open(path, proto::kOpenRead);
}

}  // namespace brinvale::sftp::client
