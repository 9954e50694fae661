/*
 * Gives one caller-chosen error text to both ways a path can fail: text that does not normalise,
 * and a path stat cannot examine.
 */
#include "local/examine.h"

#include <sys/stat.h>

#include "local/error.h"

namespace brinvale::local {

NativePath existing_local_path(std::string_view path, const std::string& missing_text) {
  NativePath native;
  try {
    native = normalize_to_native_path(path);
  } catch (const LocalError&) {
    throw LocalError(missing_text);
  }
  struct stat info {};
  if (::stat(native.native.c_str(), &info) != 0) throw LocalError(missing_text);
  return native;
}

}  // namespace brinvale::local
