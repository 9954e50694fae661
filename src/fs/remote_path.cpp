#include "fs/remote_path.h"

#include <algorithm>

#include "base/white_space.h"

namespace brinvale::sftp {

std::string slashed_and_trimmed(std::string_view text) {
  std::string out(ssh::trim_white_space(text));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace brinvale::sftp
