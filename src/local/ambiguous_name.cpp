/*
 * Feeds every entry name of the path's folder to a counter that looks for lossy look-alikes; the
 * Closer guard closes the directory even when the counter throws.
 */
#include "local/ambiguous_name.h"

#include <dirent.h>

namespace brinvale::local {

void refuse_ambiguous_local_name(const std::string& path, std::string_view given) {
  const auto parts = folder_and_lossy_name(path);
  if (!parts) return;
  DIR* dir = ::opendir(parts->folder.c_str());
  if (dir == nullptr) return;
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  LossyNameCounter counter(*parts, given);
  while (const dirent* entry = ::readdir(dir)) counter.add(entry->d_name);
}

}  // namespace brinvale::local
