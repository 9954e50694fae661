#pragma once

// Finding files under a folder of a live session, by name or by content. A session with a
// shell on the server runs one `find` or `grep` pipeline there; a name search where that
// cannot run, and every name search of a session without a shell, walks the folders over
// the session's RemoteFs instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/args.h"
#include "app/json.h"

namespace brinvale::state {
class AppState;
}
namespace brinvale::fs {
class RemoteFs;
}

namespace brinvale::search {

inline constexpr std::uint64_t kDefaultMaxResults = 200;
inline constexpr std::uint64_t kMaxResults = 500;
inline constexpr std::uint64_t kDefaultMaxDepth = 5;
inline constexpr std::uint64_t kMaxDepth = 15;
// What the server's command may send before the reading stops.
inline constexpr std::size_t kMaxSearchOutput = 1048576;

// The request as the page sends it.
struct RemoteSearchQuery {
  std::optional<std::string> search_id;  // the id under which sftp_cancel_search stops it
  std::string session_id;
  std::string base_path;
  std::string query;
  std::string search_type;  // "content" for a content search, anything else a name search
  bool case_sensitive = false;
  std::optional<std::uint64_t> max_depth;
  std::optional<std::uint64_t> max_results;

  bool is_content() const { return search_type == "content"; }
};

// One match.
struct RemoteSearchResultItem {
  std::string path;
  std::string filename;
  std::optional<std::uint64_t> line_number;
  std::optional<std::string> line_content;
  bool is_dir = false;
  std::optional<std::uint64_t> size;

  friend bool operator==(const RemoteSearchResultItem&, const RemoteSearchResultItem&) = default;
};

template <typename Json>
void to_json(Json& json, const RemoteSearchResultItem& item) {
  json = Json::object();
  json["path"] = item.path;
  json["filename"] = item.filename;
  json["line_number"] = app::value_or_null<Json>(item.line_number);
  json["line_content"] = app::value_or_null<Json>(item.line_content);
  json["is_dir"] = item.is_dir;
  json["size"] = app::value_or_null<Json>(item.size);
}

// The request's values as the search uses them.
struct EffectiveSearch {
  std::string base_path;  // trimmed; "/" when blank; "\" made "/"
  std::uint64_t max_results = kDefaultMaxResults;
  std::uint64_t max_depth = kDefaultMaxDepth;
};
EffectiveSearch effective_search(const RemoteSearchQuery& query);

// The shell command of a search on the server. `quoted_query` and `quoted_base` are the
// texts with every single quote escaped (the command puts the quotes around them); a base
// starting with "-" must already carry its "./".
std::string build_remote_search_command(const RemoteSearchQuery& query, std::string_view quoted_query,
                                        std::string_view quoted_base, std::uint64_t max_depth,
                                        std::uint64_t max_results);

// The rows of the command's output (UTF-8 text), at most `max_results` of them.
std::vector<RemoteSearchResultItem> parse_search_output(std::string_view output, bool content,
                                                        std::uint64_t max_results);

// Runs the search. Throws UserError with the answer's text when it fails: an unknown
// session, a search path that is not there (or whose folder the walk cannot read), a content
// search the server would not run (no command, no grep), a name search that neither the
// server's command nor the folder walk can serve. A failure is never an empty list; a
// cancelled search answers what it found.
std::vector<RemoteSearchResultItem> search_remote(state::AppState& state, const RemoteSearchQuery& query);

}  // namespace brinvale::search

namespace brinvale::app {

template <>
struct ArgDecoder<search::RemoteSearchQuery> {
  static search::RemoteSearchQuery decode(const nlohmann::json& v, const DecodeContext& context);
};

}  // namespace brinvale::app
