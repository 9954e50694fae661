#include "fs/ambiguous_name.h"

namespace brinvale::sftp {

void refuse_ambiguous_remote_name(client::SftpSession& sftp, const std::string& path, std::string_view given) {
  const auto parts = folder_and_lossy_name(path);
  if (!parts) return;
  auto entries = sftp.read_dir(parts->folder);
  if (!entries) return;
  LossyNameCounter counter(*parts, given);
  for (const client::NameEntry& entry : entries.value()) counter.add(entry.filename);
}

}  // namespace brinvale::sftp
