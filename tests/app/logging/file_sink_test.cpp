/*
 * Checks that a record the log file refuses is reported on the given stream, kept, and written
 * ahead of the next record once the path works again. The file is first filled up, then its path
 * is blocked by a folder, then freed.
 */
#include "app/logging/file_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <spdlog/details/log_msg.h>

#include "app/logging/line_format.h"
#include "app/logging/log_files.h"
#include "support/temp_dir.h"

namespace brinvale::app::logging {
namespace {

namespace stdfs = std::filesystem;
using test::read_file;

// A fresh formatter gives the same bytes as the sink's own, because the time comes from the record
// and not from the moment of formatting.
std::string formatted(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t out;
  make_line_formatter()->format(record, out);
  return {out.data(), out.size()};
}

TEST(FileSink, RecordTheFileCannotTakeIsReportedAndWrittenOnceThePathIsUsable) {
  brinvale::testing::TempDir dir;
  const stdfs::path path = dir.path() / "brinvale.log";
  test::CapturedStream report;
  FileSink sink(path, 40000, report.stream());
  sink.set_formatter(make_line_formatter());

  // A full file, so that the next record needs a new start.
  sink.log(spdlog::details::log_msg(spdlog::source_loc{"ssh::client", 1, nullptr}, "brinvale",
                                    spdlog::level::info, std::string(40000, 'f')));
  stdfs::remove(path);
  stdfs::create_directory(path);  // a folder can be neither deleted nor opened as the file

  // A named record, so that logging it and formatting it later use the same time. The target
  // travels in the file name slot of source_loc.
  const spdlog::details::log_msg lost(spdlog::source_loc{"ssh::client", 1, nullptr}, "brinvale",
                                      spdlog::level::warn, "host key changed");
  sink.log(lost);

  std::string line = formatted(lost);
  line.pop_back();
  EXPECT_EQ(report.text(), "Error performing logging.\n\tattempted to log: " + line +
                               "\n\trecord: level WARN, target ssh::client\n\tlogging error: "
                               "cannot delete the full log file " + path.string() +
                               ": Is a directory");

  stdfs::remove(path);
  const spdlog::details::log_msg next(spdlog::source_loc{"commands::sftp", 1, nullptr}, "brinvale",
                                      spdlog::level::info, "listed /home/ann");
  sink.log(next);
  // The lost line comes first; the bytes that had filled the file went away when it was removed.
  EXPECT_EQ(read_file(path), formatted(lost) + formatted(next));
}

}  // namespace
}  // namespace brinvale::app::logging
