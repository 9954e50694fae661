/*
 * Builds the host list in two passes over the configuration. parse_blocks first flattens the main
 * text and its included files into one vector of blocks in reading order;
 * parse_ssh_config_internal then collects the literal aliases from the Host patterns and walks
 * that vector again for each alias, taking the first value found for each setting. The order of
 * the vector therefore decides which value wins, and must be kept. load_user_ssh_config_hosts
 * supplies the text and is strict about the main file, while read_text lets a bad included file
 * drop out. Nothing is kept between calls.
 */
#include "ssh/ssh_config.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "app/paths.h"
#include "base/ascii_case.h"
#include "base/read_file.h"
#include "ssh/ssh_config_text.h"
#include "base/white_space.h"
#include "base/utf8.h"

namespace brinvale::ssh::ssh_config {
namespace {

// Only `word` is lower-cased, so `keyword` must be passed in lower case or it can never match.
bool is_keyword(std::string_view word, std::string_view keyword) { return ascii_lowercase(word) == keyword; }

// The line up to its comment: the first '#' outside double quotes that begins the line or
// follows white space. A '#' glued to other text is text.
std::string_view without_comment(std::string_view line) {
  // Quote state starts anew on each line, and an unclosed quote keeps the rest of its line as
  // text. `User a#b # note` is cut at the second '#', leaving `User a#b ` for the caller to trim.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == '#' && !quoted && (i == 0 || white_space_ends_at(line, i))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// A Port value: an optional '+' and decimal digits only, from 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  const std::string value = unquote_value(text);
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    // Checking the range after each digit keeps `number` at 655359 or less, so a very long run of
    // digits cannot overflow. Leading zeros do no harm: `0022` gives 22.
    if (number > 65535) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

void set_once(std::optional<std::string>& slot, std::string_view value) {
  // The first value stays even when it unquotes to an empty string: `User ""` fills the slot and
  // shuts out a later User in the block.
  if (!slot) slot = unquote_value(value);
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  try {
    std::string text = read_whole_file(path);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool block_applies(const RawHostBlock& block, std::string_view alias) {
  bool matched = false;
  for (const auto& pattern : block.patterns) {
    if (!pattern.empty() && pattern.front() == '!') {
      // A matching negated pattern rules the block out wherever it stands in the list, so the loop
      // cannot stop at the first positive match. The '!' is stripped because pattern_matches_alias
      // answers false for a pattern that still has it. A block with negated patterns alone never
      // applies.
      if (pattern_matches_alias(std::string_view(pattern).substr(1), alias)) return false;
    } else if (pattern_matches_alias(pattern, alias)) {
      matched = true;
    }
  }
  return matched;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again. `from` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

void parse_blocks(std::string_view text, std::vector<RawHostBlock>& blocks, const std::filesystem::path& ssh_dir,
                  int depth) {
  // Settings ahead of the first Host line belong to no named host, so they go into a block whose
  // "*" matches every alias.
  RawHostBlock current{{"*"}, {}, {}, {}, {}};
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim_white_space(without_comment(line));
    if (line.empty() || line.front() == '#') continue;

    std::size_t separator = 0;
    while (separator < line.size() && line[separator] != '=' && white_space_at(line, separator) == 0) ++separator;
    // A line that starts with '=' has no keyword, and one without a separator has no value; both
    // are skipped.
    if (separator == 0 || separator == line.size()) continue;
    const std::string_view keyword = line.substr(0, separator);
    // `Port 22`, `Port=22` and `Port = 22` all end up as `22`. In the last one the separator is at
    // 4, the value starts as `= 22` once trimmed, and the '=' then goes with the space behind it.
    std::string_view value = trim_white_space_start(line.substr(separator));
    if (!value.empty() && value.front() == '=') value = trim_white_space_start(value.substr(1));
    if (value.empty()) continue;

    if (is_keyword(keyword, "host")) {
      blocks.push_back(std::move(current));
      current = RawHostBlock{split_whitespace_respecting_quotes(value), {}, {}, {}, {}};
    } else if (is_keyword(keyword, "match")) {
      // Match conditions are not evaluated. The new block has no patterns, so block_applies is
      // false for it and the settings below the Match line reach no alias.
      blocks.push_back(std::move(current));
      current = RawHostBlock{};
    } else if (is_keyword(keyword, "hostname")) {
      set_once(current.host_name, value);
    } else if (is_keyword(keyword, "user")) {
      set_once(current.user, value);
    } else if (is_keyword(keyword, "identityfile")) {
      set_once(current.identity_file, value);
    } else if (is_keyword(keyword, "port")) {
      // A bad port leaves the slot empty, so a later valid Port in the same block still counts.
      if (!current.port) current.port = parse_port(value);
    } else if (is_keyword(keyword, "include") && depth <= 1) {
      // Text at depth 2 is still parsed, but its own Include lines match no branch, which ends the
      // recursion even when a file includes itself.
      for (const auto& word : split_whitespace_respecting_quotes(value)) {
        for (const auto& path : resolve_include_paths(word, ssh_dir)) {
          auto included = read_text(path);
          if (!included) continue;
          // What was read so far must go in ahead of the included blocks, since earlier blocks win
          // when values are merged.
          blocks.push_back(std::move(current));
          parse_blocks(*included, blocks, ssh_dir, depth + 1);
          current = RawHostBlock{};
        }
      }
    }
  }
  // No further Host line closes the last block, so it is added here.
  blocks.push_back(std::move(current));
}

std::vector<std::filesystem::path> resolve_include_paths(std::string_view word, const std::filesystem::path& ssh_dir) {
  std::filesystem::path path = expand_tilde_path(word, app::home_dir());
  if (path.is_relative()) path = ssh_dir / path;
  std::error_code ec;
  if (word.find_first_of("*?") == std::string_view::npos) {
    if (std::filesystem::is_regular_file(path, ec)) return {path};
    return {};
  }
  // Only the last component is used as a pattern; the folder part is opened literally.
  const std::string pattern = path.filename().string();
  std::vector<std::filesystem::path> found;
  std::filesystem::directory_iterator it(path.parent_path(), ec);
  // A folder that cannot be opened sets `ec`, which gives an empty list instead of an exception.
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A separate error code keeps a failure on one entry from ending the whole listing through
    // `ec`.
    std::error_code type_ec;
    if (!std::filesystem::is_regular_file(it->path(), type_ec)) continue;
    // File names follow the Host pattern rules: ASCII case is ignored, and `*` also takes names
    // that begin with a dot.
    if (!is_valid_utf8(name) || !pattern_matches_alias(pattern, name)) continue;
    found.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes it repeatable which included file comes first
  // and so wins.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<SshConfigHostEntry> parse_ssh_config_internal(std::string_view text, const std::filesystem::path& home,
                                                          const std::filesystem::path& ssh_dir,
                                                          const std::string& default_user) {
  std::vector<RawHostBlock> blocks;
  parse_blocks(text, blocks, ssh_dir, 0);

  std::vector<std::string> aliases;
  // Aliases are compared without case because patterns match that way: `Host Web` and a later
  // `Host web` give one entry, `Web`, fed by both blocks.
  std::vector<std::string> taken;  // lower-cased
  for (const auto& block : blocks) {
    for (const auto& pattern : block.patterns) {
      // Negated and wildcard patterns name no single host; they only contribute settings in the
      // merge below.
      if (pattern.empty() || pattern.front() == '!' || pattern.find_first_of("*?") != std::string::npos) continue;
      std::string key = ascii_lowercase(pattern);
      if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
      taken.push_back(std::move(key));
      aliases.push_back(pattern);
    }
  }

  std::vector<SshConfigHostEntry> entries;
  entries.reserve(aliases.size());
  for (const auto& alias : aliases) {
    RawHostBlock merged;
    for (const auto& block : blocks) {
      if (!block_applies(block, alias)) continue;
      // Each setting is merged on its own. With `Host web` giving Port 2222 and a later `Host *`
      // giving Port 22 and User ann, web gets port 2222 and user ann.
      if (!merged.host_name) merged.host_name = block.host_name;
      if (!merged.user) merged.user = block.user;
      if (!merged.port) merged.port = block.port;
      if (!merged.identity_file) merged.identity_file = block.identity_file;
    }
    SshConfigHostEntry entry;
    entry.alias = alias;
    entry.host = merged.host_name ? replace_all(*merged.host_name, "%h", alias) : alias;
    entry.port = merged.port.value_or(22);
    entry.username = merged.user.value_or(default_user);
    if (merged.identity_file) entry.identity_file = expand_tilde_path(*merged.identity_file, home);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string default_user() {
  auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
  // Only an unset or non-UTF-8 USER falls through to USERNAME. A USER that is set but blank is
  // taken here and becomes "root" below.
  std::string user = variable("USER").value_or(variable("USERNAME").value_or("root"));
  if (trim_white_space(user).empty()) return "root";
  return user;
}

std::vector<SshConfigHostEntry> load_user_ssh_config_hosts() {
  const std::filesystem::path home = app::home_dir();
  if (home.empty()) throw SshConfigError("Could not determine user home directory");
  const std::filesystem::path ssh_dir = home / ".ssh";
  const std::filesystem::path file = ssh_dir / "config";
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // A status query that fails counts as no file; once the file is known to exist, a failed read
  // throws.
  if (ec || !std::filesystem::exists(status)) return {};
  std::string text;
  try {
    text = read_whole_file(file);
  } catch (const std::system_error& e) {
    throw SshConfigError(fmt::format("Failed to read '{}': {}", file.string(), e.code().message()));
  }
  if (!is_valid_utf8(text)) {
    throw SshConfigError(fmt::format("Failed to read '{}': stream did not contain valid UTF-8", file.string()));
  }
  return parse_ssh_config_internal(text, home, ssh_dir, default_user());
}

}  // namespace brinvale::ssh::ssh_config
