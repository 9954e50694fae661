#include "commands/browse_local.h"

#include <fmt/format.h>

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/json.h"
#include "app/launcher.h"
#include "app/process.h"
#include "app/runtime.h"
#include "local/error.h"
#include "local/files.h"
#include "local/listing.h"
#include "local/metadata.h"
#include "local/path.h"
#include "local/symlink.h"
#include "local/wsl.h"

namespace brinvale::commands::sftp_local {
namespace {

using app::Answer;
using json = app::Json;

// The outcome of blocking work: its answer, or the text of the LocalError it threw.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::string error;
};

// Runs `work` on the blocking pool and waits for it. A LocalError becomes the error text;
// any other failure of the blocking task becomes `failed_text`.
template <class Fn>
auto run_blocking(app::Invocation& call, Fn work, const std::string& failed_text) -> Outcome<decltype(work())> {
  using T = decltype(work());
  auto promise = std::make_shared<std::promise<Outcome<T>>>();
  auto future = promise->get_future();
  call.app.runtime().spawn_blocking([promise, work = std::move(work), failed_text] {
    try {
      promise->set_value({work(), {}});
    } catch (const sftp::LocalError& e) {
      promise->set_value({std::nullopt, e.what()});
    } catch (...) {
      promise->set_value({std::nullopt, failed_text});
    }
  });
  return future.get();
}

struct Done {};

template <class T, class ToAnswer>
Answer answer(Outcome<T> outcome, ToAnswer to_answer) {
  if (!outcome.value) return Answer::error(std::move(outcome.error));
  return to_answer(std::move(*outcome.value));
}

Answer answer_null(Outcome<Done> outcome) {
  return answer(std::move(outcome), [](Done) { return Answer::null(); });
}

}  // namespace

Answer sftp_get_default_local_path(app::Invocation&) { return Answer::value(sftp::get_default_local_path()); }

Answer sftp_get_wsl_distros(app::Invocation& call) {
  auto outcome = run_blocking(
      call, [] { return sftp::get_wsl_distributions(); }, "");
  return Answer::value(outcome.value ? json(*outcome.value) : json::array());
}

Answer sftp_list_local(app::Invocation& call) {
  auto dir_path = call.args.optional<std::string>("dirPath");
  return answer(run_blocking(
                    call, [dir_path] { return sftp::list_local_dir(dir_path); },
                    "Failed to read local directory: background task failed"),
                [](sftp::LocalListing listing) {
                  json entries = json::array();
                  for (const auto& entry : listing.entries) entries.push_back(entry);
                  return Answer::value(json::array({listing.path, std::move(entries)}));
                });
}

Answer sftp_read_local_file_text(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return answer(run_blocking(
                    call, [path] { return sftp::read_local_file_text(path); },
                    "Failed to read local file: background task failed"),
                [](std::string text) { return Answer::value(std::move(text)); });
}

Answer sftp_write_local_file_text(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto content = call.args.required<std::string>("content");
  return answer_null(run_blocking(
      call,
      [path, content = std::move(content)] {
        sftp::write_local_file_text(path, content);
        return Done{};
      },
      "Failed to write local file: background task failed"));
}

Answer sftp_read_local_file_binary(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return answer(run_blocking(
                    call, [path] { return sftp::read_local_file_binary(path); },
                    "Failed to read local file: background task failed"),
                [](std::vector<std::uint8_t> bytes) { return Answer::bytes(std::move(bytes)); });
}

Answer sftp_create_local_dir(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return answer_null(run_blocking(
      call,
      [path] {
        sftp::create_local_dir(path);
        return Done{};
      },
      fmt::format("Failed to create local directory '{}': background task failed", path)));
}

Answer sftp_create_local_file(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  const bool overwrite = call.args.optional<bool>("overwrite").value_or(false);
  return answer_null(run_blocking(
      call,
      [path, overwrite] {
        sftp::create_local_file(path, overwrite);
        return Done{};
      },
      fmt::format("Failed to create local file '{}': background task failed", path)));
}

Answer sftp_rename_local(app::Invocation& call) {
  auto old_path = call.args.required<std::string>("oldPath");
  auto new_path = call.args.required<std::string>("newPath");
  return answer_null(run_blocking(
      call,
      [old_path, new_path] {
        sftp::rename_local(old_path, new_path);
        return Done{};
      },
      fmt::format("Failed to rename local file from '{}' to '{}': background task failed", old_path, new_path)));
}

Answer sftp_create_local_symlink(app::Invocation& call) {
  auto target = call.args.required<std::string>("target");
  auto link_path = call.args.required<std::string>("linkPath");
  return answer_null(run_blocking(
      call,
      [target, link_path] {
        sftp::create_local_symlink(target, link_path);
        return Done{};
      },
      "Failed to create symlink: background task failed"));
}

Answer sftp_resolve_local_symlink(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return answer(run_blocking(
                    call, [path] { return sftp::resolve_local_symlink(path); },
                    "Target is missing or inaccessible: background task failed"),
                [](sftp::ResolvedSymlink resolved) { return Answer::value(json(resolved)); });
}

Answer sftp_get_paths_metadata(app::Invocation& call) {
  auto paths = call.args.required<std::vector<std::string>>("paths");
  auto outcome = run_blocking(
      call, [paths] { return sftp::get_paths_metadata(paths); }, "");
  json list = json::array();
  if (outcome.value) {
    for (const auto& entry : *outcome.value) list.push_back(entry);
  }
  return Answer::value(std::move(list));
}

Answer sftp_open_in_default_app(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  std::string target;
  if (app::is_web_address(path)) {
    target = path;  // handed on unchanged: the normaliser would fold its "//"
  } else {
    try {
      target = sftp::normalize_to_native_path(path).text;
    } catch (const sftp::LocalError& e) {
      return Answer::error(e.what());
    }
  }
  try {
    app::open_in_default_app(target);
  } catch (const app::LaunchRefused&) {
    return Answer::error(app::refusal_text(path));
  } catch (const app::ProcessStartError& e) {
    return Answer::error(fmt::format("Failed to open file: {}", e.code().message()));
  }
  return Answer::null();
}

}  // namespace brinvale::commands::sftp_local
