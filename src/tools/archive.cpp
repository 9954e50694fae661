#include "tools/archive.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/process.h"
#include "base/operation_error.h"
#include "local/error.h"
#include "local/path.h"
#include "tools/remote_shell.h"
#include "base/ascii_case.h"
#include "base/white_space.h"
#include "base/shell_quote.h"
#include "base/utf8.h"

namespace brinvale::tools {
namespace {

namespace stdfs = std::filesystem;

// The server-side extraction, run by sh with the kind, the target and the archive as $1, $2
// and $3 so that no value is ever part of the script. It lists the entries of the formats
// whose tools differ in how they treat ".." (zip, 7z) and refuses bad names; unpacks into a
// fresh folder inside the target; refuses links that lead out of it; then moves (or, over
// existing items, copies) what it unpacked into the target. The fresh folder goes on every
// way out.
constexpr std::string_view kRemoteExtractScript = R"SH(kind=$1; t=$2; a=$3
case $kind in
  zip|7z)
    { if [ "$kind" = zip ]; then
        unzip -Z1 "$a" 2>/dev/null || tar -tf "$a" 2>/dev/null ||
        python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$a" 2>/dev/null ||
        python -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$a" 2>/dev/null
      else
        { 7z l -slt -- "$a" 2>/dev/null || 7za l -slt -- "$a" 2>/dev/null; } |
        awk 'f && sub(/^Path = /, "") { print } /^----------$/ { f = 1 }'
      fi; } |
    awk '/^[\/\\]/ || /(^|[\/\\])\.\.([\/\\]|$)/ { print "Refusing an archive entry outside the target folder: " $0; bad = 1; exit }
         END { exit bad }' || exit 3 ;;
esac
mkdir -p -- "$t" || exit 1
w=$(mktemp -d "$t/.brinvale-extract.XXXXXX" 2>/dev/null) || { w=$t/.brinvale-extract.$$; mkdir -- "$w"; } || exit 1
trap 'rm -rf -- "$w"' EXIT
trap 'exit 1' HUP INT TERM
case $kind in
  zip) unzip -q -o "$a" -d "$w" 2>&1 || tar -xf "$a" -C "$w" 2>&1 ||
       python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$a" "$w" 2>&1 ||
       python -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$a" "$w" 2>&1 ;;
  gz) tar -xzf "$a" -C "$w" 2>&1 ;;
  bz2) tar -xjf "$a" -C "$w" 2>&1 ;;
  xz) tar -xJf "$a" -C "$w" 2>&1 ;;
  7z) 7z x -y -o"$w" -- "$a" 2>&1 || 7za x -y -o"$w" -- "$a" 2>&1 ;;
  *) tar -xf "$a" -C "$w" 2>&1 ;;
esac || exit $?
check='w=$1; shift
for l do
  to=$(readlink -- "$l") || exit 1
  r=${l#"$w"/}
  case $r in */*) cur=${r%/*} ;; *) cur= ;; esac
  plain=1; out=0
  case $to in /*) out=1 ;; esac
  set -f; IFS=/
  for c in $to; do
    case $c in
      ""|.) ;;
      ..) if [ $plain = 0 ] || [ -z "$cur" ]; then out=1; break; fi
          case $cur in */*) cur=${cur%/*} ;; *) cur= ;; esac ;;
      *) cur=${cur:+$cur/}$c
         if [ ! -d "$w/$cur" ] || [ -L "$w/$cur" ]; then plain=0; fi ;;
    esac
  done
  unset IFS; set +f
  if [ $out = 1 ]; then printf "%s\n" "Refusing a link that leads outside the target folder: $r -> $to"; exit 1; fi
done'
find "$w" -type l -exec sh -c "$check" brinvale-check "$w" {} + || exit 3
for e in "$w"/* "$w"/.[!.]* "$w"/..?*; do
  [ -e "$e" ] || [ -L "$e" ] || continue
  n=${e##*/}
  if [ -e "$t/$n" ] || [ -L "$t/$n" ]; then cp -RPp -- "$e" "$t/" 2>&1 || exit 1
  else mv -- "$e" "$t/$n" 2>&1 || exit 1; fi
done
exit 0)SH";

// The server-side compression of the items on standard input (NUL-separated), run by sh
// with the folder, the tar option that creates the kind (or "zip") and the archive as $1, $2
// and $3. Every packer reads the names as they are: GNU tar and bsdtar take --null names
// verbatim (none is an option, "-C" or "@archive"), and xargs hands them to zip as operands.
constexpr std::string_view kRemoteCompressScript = R"SH(cd -- "$1" || exit 1
a=$3
case $2 in
  zip)
    if command -v zip >/dev/null 2>&1; then
      xargs -0 sh -c 'exec zip -r -q "$0" -- "$@"' "$a" 2>&1
    elif command -v bsdtar >/dev/null 2>&1; then
      bsdtar --null -T - -acf "$a" 2>&1
    elif tar --version 2>/dev/null | grep -q bsdtar; then
      tar --null -T - -acf "$a" 2>&1
    else
      echo "zip archives need zip or bsdtar on the server"; exit 1
    fi ;;
  *) tar --null -T - "$2" "$a" 2>&1 ;;
esac)SH";

const char* remote_kind_word(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip:
      return "zip";
    case ArchiveKind::TarGz:
      return "gz";
    case ArchiveKind::TarBz2:
      return "bz2";
    case ArchiveKind::TarXz:
      return "xz";
    case ArchiveKind::SevenZip:
      return "7z";
    case ArchiveKind::Tar:
      break;
  }
  return "tar";
}

// An item to pack as an operand every packer reads as that item's name: bsdtar (also the
// tar of BSD systems) takes "@name" for an archive whose entries to copy and "-C..." for a
// change of folder, even after "--", so those get "./" in front (the same item).
std::string packed_item(std::string_view item) {
  if (item.starts_with('@') || item.starts_with("-C")) return "./" + std::string(item);
  return std::string(item);
}

// The option of tar that creates an archive of the kind; zip and 7z have none.
const char* tar_create_option(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::TarGz:
      return "-czf";
    case ArchiveKind::TarBz2:
      return "-cjf";
    case ArchiveKind::TarXz:
      return "-cJf";
    default:
      return "-cf";
  }
}

// The program's result; ENOENT (no such program) as nothing, other start failures thrown
// as `start_failed` with the system's text.
std::optional<app::ProcessResult> run_if_present(const app::ProcessRequest& request, std::string_view start_failed) {
  try {
    return app::run_process(request);
  } catch (const app::ProcessStartError& e) {
    if (e.code().value() == ENOENT) return std::nullopt;
    throw local::LocalError(fmt::format("{}: {}", start_failed, e.code().message()));
  }
}

app::ProcessResult run_or_throw(const app::ProcessRequest& request, std::string_view start_failed) {
  auto result = run_if_present(request, start_failed);
  if (!result) throw local::LocalError(fmt::format("{}: {}", start_failed, std::generic_category().message(ENOENT)));
  return std::move(*result);
}

std::string error_text(const app::ProcessResult& result) {
  return std::string(trim_white_space(to_utf8_lossy(result.err)));
}

// Refuses the archive when an entry of the listing (one name a line) would leave the target.
void refuse_entries_leading_out(const std::string& listing) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view name = std::string_view(listing).substr(start, end - start);
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (entry_leaves_target(name)) {
      throw local::LocalError(
          fmt::format("Local extraction failed: refusing the entry '{}', which lies outside the target folder", name));
    }
    start = end + 1;
  }
}

// One way to unpack: the program that lists the entries first (none when the extractor
// refuses such entries itself) and the one that extracts.
struct Unpacker {
  std::vector<std::string> list;
  std::vector<std::string> extract;
};

// Unpacks into `into` with the first program that exists. bsdtar reads every format and
// refuses entries with ".." or absolute names by itself; without it zip archives go to
// unzip and the rest to tar, each after the listing was checked here.
void unpack_local_archive(const std::string& archive, ArchiveKind kind, const stdfs::path& into) {
  std::vector<Unpacker> unpackers = {{{}, {"bsdtar", "-xf", archive, "-C", into.native()}}};
  if (kind == ArchiveKind::Zip) {
    unpackers.push_back({{"unzip", "-Z1", archive}, {"unzip", "-q", "-o", archive, "-d", into.native()}});
  }
  unpackers.push_back({{"tar", "-tf", archive}, {"tar", "-xf", archive, "-C", into.native()}});
  const auto failed = [](const app::ProcessResult& result) {
    return local::LocalError(fmt::format("Local extraction failed: {}", error_text(result)));
  };
  for (auto& unpacker : unpackers) {
    if (!unpacker.list.empty()) {
      auto listing = run_if_present({std::move(unpacker.list), {}, {}, std::nullopt}, "Failed to run tar command");
      if (!listing) continue;
      if (!listing->succeeded()) throw failed(*listing);
      refuse_entries_leading_out(to_utf8_lossy(listing->out));
    }
    auto result = run_if_present({std::move(unpacker.extract), {}, {}, std::nullopt}, "Failed to run tar command");
    if (!result) continue;
    if (!result->succeeded()) throw failed(*result);
    return;
  }
  throw local::LocalError(fmt::format("Failed to run tar command: {}", std::generic_category().message(ENOENT)));
}

bool is_real_dir(const stdfs::path& path) {
  std::error_code error;
  return stdfs::is_directory(stdfs::symlink_status(path, error));
}

// Whether `path` lies in `root` (both absolute and free of "." and "..").
bool lies_within(const stdfs::path& path, const stdfs::path& root) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Refuses every link below `root` whose destination, followed through the tree, is not in it.
void refuse_links_leading_out(const stdfs::path& root) {
  std::error_code error;
  const stdfs::path real_root = stdfs::canonical(root, error);
  if (error) throw local::LocalError(fmt::format("Local extraction failed: {}", error.message()));
  for (stdfs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    std::error_code resolve_error;
    const stdfs::path destination = stdfs::weakly_canonical(it->path(), resolve_error);
    if (resolve_error || !lies_within(destination, real_root)) {
      std::error_code read_error;
      throw local::LocalError(
          fmt::format("Local extraction failed: refusing the link '{}' -> '{}', which leads outside the target folder",
                      it->path().lexically_relative(root).string(), stdfs::read_symlink(it->path(), read_error).string()));
    }
  }
  if (error) throw local::LocalError(fmt::format("Local extraction failed: {}", error.message()));
}

// Moves everything below `from` into `to`: new names are renamed in, folders that exist on
// both sides are merged, other existing items are replaced (as tar replaces them).
void merge_into(const stdfs::path& from, const stdfs::path& to) {
  std::error_code error;
  for (stdfs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    const stdfs::path destination = to / it->path().filename();
    std::error_code status_error;
    const auto existing = stdfs::symlink_status(destination, status_error);
    if (stdfs::exists(existing)) {
      if (stdfs::is_directory(existing)) {
        if (!is_real_dir(it->path())) {
          throw local::LocalError(
              fmt::format("Local extraction failed: cannot replace the folder '{}'", destination.string()));
        }
        merge_into(it->path(), destination);
        continue;
      }
      std::error_code remove_error;
      stdfs::remove(destination, remove_error);
    }
    std::error_code rename_error;
    stdfs::rename(it->path(), destination, rename_error);
    if (rename_error) {
      throw local::LocalError(fmt::format("Local extraction failed: {}: {}", destination.string(), rename_error.message()));
    }
  }
  if (error) throw local::LocalError(fmt::format("Local extraction failed: {}", error.message()));
}

// A fresh folder inside `parent`, removed with what it holds when the owner ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const stdfs::path& parent) {
    std::string pattern = (parent / ".brinvale-extract-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw local::LocalError(fmt::format("Failed to create target directory: {}", std::generic_category().message(errno)));
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const stdfs::path& path() const { return path_; }

 private:
  stdfs::path path_;
};

}  // namespace

ArchiveKind archive_kind(std::string_view name) {
  const std::string lower = ascii_lowercase(name);
  const auto ends = [&](std::string_view suffix) { return std::string_view(lower).ends_with(suffix); };
  if (ends(".zip")) return ArchiveKind::Zip;
  if (ends(".tar.gz") || ends(".tgz")) return ArchiveKind::TarGz;
  if (ends(".tar.bz2") || ends(".tbz2")) return ArchiveKind::TarBz2;
  if (ends(".tar.xz") || ends(".txz")) return ArchiveKind::TarXz;
  if (ends(".7z")) return ArchiveKind::SevenZip;
  return ArchiveKind::Tar;
}

bool entry_leaves_target(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> remote_extract_command(std::string_view archive, std::string_view target) {
  const auto script = single_quoted(kRemoteExtractScript);
  const auto quoted_target = single_quoted(dash_safe(target));
  const auto quoted_archive = single_quoted(dash_safe(archive));
  if (!quoted_target || !quoted_archive) return std::nullopt;
  return fmt::format("sh -c {} brinvale-extract {} {} {}", *script, remote_kind_word(archive_kind(archive)),
                     *quoted_target, *quoted_archive);
}

std::optional<std::string> remote_compress_command(std::string_view parent, const std::vector<std::string>& items,
                                                   std::string_view name) {
  const auto quoted_parent = single_quoted(parent);
  const auto quoted_name = single_quoted(dash_safe(name));
  if (!quoted_parent || !quoted_name) return std::nullopt;
  std::string item_list;
  for (const auto& item : items) {
    const auto quoted_item = single_quoted(packed_item(item));
    if (!quoted_item) return std::nullopt;
    if (!item_list.empty()) item_list += ' ';
    item_list += *quoted_item;
  }
  const ArchiveKind kind = archive_kind(name);
  if (kind == ArchiveKind::Zip) {
    // GNU tar writes a tar under any name: only a libarchive tar may stand in for zip.
    return fmt::format(
        "cd -- {0} && (zip -r -q {1} -- {2} 2>&1 || bsdtar -acf {1} -- {2} 2>&1 || "
        "(tar --version 2>/dev/null | grep -q bsdtar && tar -acf {1} -- {2} 2>&1))",
        *quoted_parent, *quoted_name, item_list);
  }
  return fmt::format("cd -- {} && tar {} {} -- {} 2>&1", *quoted_parent, tar_create_option(kind), *quoted_name,
                     item_list);
}

std::optional<RemoteJob> remote_compress_job(std::string_view parent, const std::vector<std::string>& items,
                                             std::string_view name, std::size_t max_line) {
  auto command = remote_compress_command(parent, items, name);
  if (!command) return std::nullopt;
  if (command->size() <= max_line) return RemoteJob{std::move(*command), {}};
  // Every value was found free of NUL bytes above.
  const ArchiveKind kind = archive_kind(name);
  const auto script = single_quoted(kRemoteCompressScript);
  const auto quoted_parent = single_quoted(parent);
  const auto quoted_name = single_quoted(dash_safe(name));
  RemoteJob job;
  job.command = fmt::format("sh -c {} brinvale-compress {} {} {}", *script, *quoted_parent,
                            kind == ArchiveKind::Zip ? "zip" : tar_create_option(kind), *quoted_name);
  for (const auto& item : items) {
    job.input += packed_item(item);
    job.input += '\0';
  }
  return job;
}

std::string extract_local_archive(std::string_view archive_text, std::string_view target_text) {
  local::NativePath archive;
  try {
    archive = local::normalize_to_native_path(archive_text);
  } catch (const local::LocalError&) {
    throw local::LocalError(fmt::format("Archive file not found: {}", archive_text));
  }
  stdfs::path target;
  if (!trim_white_space(target_text).empty()) {
    target = local::normalize_to_native_path(target_text).native;
  } else {
    target = archive.native.parent_path();
    if (target.empty()) target = archive.native;
  }
  struct stat info {};
  if (::stat(archive.native.c_str(), &info) != 0) {
    throw local::LocalError(fmt::format("Archive file not found: {}", archive.text));
  }
  std::error_code error;
  stdfs::create_directories(target, error);
  if (error) throw local::LocalError(fmt::format("Failed to create target directory: {}", error.message()));

  const ArchiveKind kind = archive_kind(archive.text);
  const ScratchFolder scratch(target);
  // "./" before an archive named "-..." keeps it from being read as an option or as stdin.
  unpack_local_archive(dash_safe(archive.text), kind, scratch.path());
  refuse_links_leading_out(scratch.path());
  merge_into(scratch.path(), target);
  return "Archive extracted successfully";
}

std::string compress_local_archive(std::string_view parent_text, const std::vector<std::string>& items,
                                   std::string_view name) {
  if (items.empty()) throw local::LocalError("No items selected for compression");
  const local::NativePath parent = local::normalize_to_native_path(parent_text);
  struct stat info {};
  if (::stat(parent.native.c_str(), &info) != 0) {
    throw local::LocalError(fmt::format("Directory not found: {}", parent.text));
  }
  const std::string archive = dash_safe(name);
  const auto with_items = [&](std::vector<std::string> argv) {
    argv.push_back("--");
    for (const auto& item : items) argv.push_back(packed_item(item));
    return app::ProcessRequest{std::move(argv), parent.native, {}, std::nullopt};
  };
  std::optional<app::ProcessResult> result;
  switch (const ArchiveKind kind = archive_kind(name)) {
    case ArchiveKind::Zip:
      // GNU tar cannot write zip (and -a would silently write a tar): bsdtar or zip.
      result = run_if_present(with_items({"bsdtar", "-acf", archive}), "Failed to run tar command");
      if (!result) result = run_if_present(with_items({"zip", "-r", "-q", archive}), "Failed to run tar command");
      if (!result) throw local::LocalError("Local compression failed: zip archives need bsdtar or zip, and neither was found");
      break;
    case ArchiveKind::SevenZip:
      result = run_if_present(with_items({"bsdtar", "-acf", archive}), "Failed to run tar command");
      if (!result) throw local::LocalError("Local compression failed: 7z archives need bsdtar, which was not found");
      break;
    default:
      result = run_or_throw(with_items({"tar", tar_create_option(kind), archive}), "Failed to run tar command");
  }
  if (!result->succeeded()) {
    throw local::LocalError(fmt::format("Local compression failed: {}", error_text(*result)));
  }
  return fmt::format("Archive '{}' created successfully", name);
}

namespace {

constexpr auto kArchiveLimit = std::chrono::seconds(300);

struct RemoteTexts {
  std::string success;
  const char* timed_out;
  const char* failed;         // with the command's output
  const char* failed_silent;  // when it printed nothing
};

// Runs an archive command on the server and answers by how it ended.
std::string run_archive_job(fs::ServerShell& shell, const RemoteJob& job, const RemoteTexts& texts) {
  const fs::ShellResult result = shell.run(job.command, kArchiveLimit, fs::ShellStreams::Merged, job.input);
  if (result.succeeded()) return texts.success;
  if (result.timed_out()) throw OperationError(texts.timed_out);
  const std::string output(trim_white_space(result.output));
  if (output.empty()) throw OperationError(texts.failed_silent);
  throw OperationError(fmt::format(fmt::runtime(texts.failed), output));
}

// The folder an archive is unpacked into when none is given: its own folder, "." for a
// bare file name (an empty folder name would make the command fail).
std::string folder_of(const std::string& archive) {
  std::string parent = std::filesystem::path(archive).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::shared_ptr<fs::ServerShell> archive_shell(fs::RemoteFs& fs, const char* refusal) {
  auto shell = fs.shell();
  if (!shell) throw OperationError(refusal);
  return shell;
}

}  // namespace

std::string extract_remote_archive(fs::RemoteFs& fs, std::string_view archive_path, std::string_view target_dir) {
  auto shell = archive_shell(fs, "Remote archive extraction requires an SSH/SFTP session");
  const std::string archive = std::string(trim_white_space(archive_path));
  std::string target = std::string(trim_white_space(target_dir));
  if (target.empty()) target = folder_of(archive);
  const auto command = remote_extract_command(archive, target);
  if (!command) throw OperationError("Archive extraction failed: a path holds a NUL byte");
  return run_archive_job(*shell, {*command, {}},
                         {"Archive extracted successfully", "Archive extraction timed out after 5 minutes",
                          "Archive extraction failed: {}",
                          "Archive extraction failed on remote server (check file format and permissions)"});
}

std::string compress_remote_archive(fs::RemoteFs& fs, std::string_view parent_dir, const std::vector<std::string>& items,
                                    std::string_view archive_name) {
  auto shell = archive_shell(fs, "Remote archive compression requires an SSH/SFTP session");
  if (items.empty()) throw OperationError("No items selected for compression");
  std::string parent = std::string(trim_white_space(parent_dir));
  if (parent.empty()) parent = ".";
  // The kind follows the name that is written, so a stray blank never names a tar ".zip".
  const std::string name = std::string(trim_white_space(archive_name));
  const auto job = remote_compress_job(parent, items, name, shell->max_line());
  if (!job) throw OperationError("Archive compression failed: a name holds a NUL byte");
  return run_archive_job(*shell, *job,
                         {fmt::format("Archive '{}' created successfully", archive_name),
                          "Archive compression timed out after 5 minutes", "Archive compression failed: {}",
                          "Archive compression failed on remote server (check permissions and disk space)"});
}

}  // namespace brinvale::tools
