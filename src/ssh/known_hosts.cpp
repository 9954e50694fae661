/*
 * Holds the trusted keys as a list of algorithm and fingerprint pairs per host id, compares a
 * presented key with them, and converts the lists to and from a JSON file. load_from reads the
 * file and hands the text to parse, which checks encoding, repeated fields and structure, so a
 * damaged file raises DamagedKnownHostsFile rather than yielding a partial list. save_to
 * serializes the lists and replaces the file in one step. Ids are compared exactly, so callers
 * need the form that host_id builds.
 */
#include "ssh/known_hosts.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii_case.h"
#include "base/read_file.h"
#include "base/white_space.h"
#include "base/utf8.h"
#include "app/atomic_write.h"

namespace brinvale::ssh {
namespace {

using nlohmann::json;

// Where a container stands in the document, so that repeated field names can be refused
// where they name a field ("hosts", "algorithm", "fingerprint") and allowed elsewhere.
enum class Role { Root, Hosts, List, Entry, Other };

// One container that is still open. last_key tells which member a container nested in it belongs
// to; fields collects the guarded names already seen in it.
struct Frame {
  Role role;
  std::string last_key;
  std::set<std::string> fields;
};

// Parses the text and notes the first field given twice, which json::parse would
// otherwise let the last occurrence win.
json parse_refusing_repeated_fields(std::string_view text, std::optional<std::string>& repeated) {
  std::vector<Frame> stack;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        const bool object = event == json::parse_event_t::object_start;
        // A container's role follows from its parent's role and its own kind. For {"hosts":
        // {"a:22": [{"algorithm": "x"}]}} the stack grows Root, Hosts, List, Entry. Anything of
        // another shape becomes Other, and so does all that is nested in it; parse judges the
        // shape later.
        Role role = Role::Other;
        if (stack.empty()) {
          role = object ? Role::Root : Role::Other;
        } else if (const Frame& parent = stack.back(); parent.role == Role::Root && parent.last_key == "hosts") {
          role = object ? Role::Hosts : Role::Other;
        } else if (parent.role == Role::Hosts) {
          role = object ? Role::Other : Role::List;
        } else if (parent.role == Role::List) {
          role = object ? Role::Entry : Role::Other;
        }
        stack.push_back({role, {}, {}});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& frame = stack.back();
        frame.last_key = parsed.get<std::string>();
        const std::string& key = frame.last_key;
        const bool field = (frame.role == Role::Root && key == "hosts") ||
                           (frame.role == Role::Entry && (key == "algorithm" || key == "fingerprint"));
        // insert reports false for a name already in the set: in {"hosts": {}, "hosts": {}} the
        // second key sets repeated to "hosts". Later repeats do not replace the first one found.
        if (field && !frame.fields.insert(frame.last_key).second && !repeated) repeated = frame.last_key;
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // Returning false would make the parser discard the element, so the callback keeps everything
    // and only takes notes.
    return true;
  };
  return json::parse(text.begin(), text.end(), callback);
}

std::string entry_text(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) throw DamagedKnownHostsFile(fmt::format("an entry has no \"{}\"", key));
  if (!it->is_string()) throw DamagedKnownHostsFile(fmt::format("\"{}\" of an entry is not a string", key));
  return it->get<std::string>();
}

}  // namespace

std::string host_id(std::string_view host, std::uint16_t port) {
  // " Example.COM " with port 22 gives "example.com:22", so case and surrounding white space do
  // not split one host into several ids.
  return fmt::format("{}:{}", ascii_lowercase(trim_white_space(host)), port);
}

HostKeyStatus KnownHosts::evaluate(std::string_view id, std::string_view algorithm,
                                   std::string_view fingerprint) const {
  auto host = hosts.find(std::string(id));
  if (host == hosts.end()) return HostKeyStatus::unknown();
  for (const auto& entry : host->second) {
    // Only an entry of the same algorithm can make a key changed. A host stored with just
    // "ssh-rsa" that presents "ssh-ed25519" is unknown.
    if (entry.algorithm != algorithm) continue;
    return entry.fingerprint == fingerprint ? HostKeyStatus::trusted() : HostKeyStatus::changed(entry.fingerprint);
  }
  return HostKeyStatus::unknown();
}

void KnownHosts::trust(const std::string& id, const std::string& algorithm, const std::string& fingerprint) {
  auto& entries = hosts[id];
  // The old entry must go first: evaluate stops at the first entry of an algorithm, so a leftover
  // one would hide the new fingerprint. Entries of other algorithms stay.
  std::erase_if(entries, [&](const HostKeyEntry& e) { return e.algorithm == algorithm; });
  entries.push_back({algorithm, fingerprint});
}

std::string KnownHosts::serialize() const {
  nlohmann::ordered_json document;
  // Set even when there are no hosts, because parse refuses a document without "hosts".
  auto& out = document["hosts"] = nlohmann::ordered_json::object();
  for (const auto& [id, entries] : hosts) {
    // ordered_json stores its members in a vector, so adding the next id may move this list; the
    // reference must not be used beyond its own turn of the loop.
    auto& list = out[id] = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
      nlohmann::ordered_json item;
      item["algorithm"] = entry.algorithm;
      item["fingerprint"] = entry.fingerprint;
      list.push_back(std::move(item));
    }
  }
  try {
    // dump throws when a string is not valid UTF-8, which the catch turns into the write error
    // callers expect.
    return document.dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw KnownHostsWriteError(fmt::format("Failed to serialize known hosts: {}", e.what()));
  }
}

KnownHosts KnownHosts::parse(std::string_view text) {
  if (!is_valid_utf8(text)) throw DamagedKnownHostsFile("the text is not UTF-8");
  std::optional<std::string> repeated;
  json document;
  try {
    document = parse_refusing_repeated_fields(text, repeated);
  } catch (const json::exception& e) {
    throw DamagedKnownHostsFile(e.what());
  }
  // Reached only when the syntax is valid, so a syntax error is reported ahead of a repeated
  // field.
  if (repeated) throw DamagedKnownHostsFile(fmt::format("\"{}\" is given twice", *repeated));
  if (!document.is_object()) throw DamagedKnownHostsFile("the document is not an object");
  auto members = document.find("hosts");
  if (members == document.end()) throw DamagedKnownHostsFile("there is no \"hosts\"");
  if (!members->is_object()) throw DamagedKnownHostsFile("\"hosts\" is not an object");
  // Members other than the ones read here are ignored and not kept, so a later save writes the
  // file without them.
  KnownHosts result;
  for (const auto& [id, list] : members->items()) {
    if (!list.is_array()) throw DamagedKnownHostsFile(fmt::format("the keys of \"{}\" are not a list", id));
    auto& entries = result.hosts[id];
    for (const auto& entry : list) {
      if (!entry.is_object()) throw DamagedKnownHostsFile(fmt::format("a key of \"{}\" is not an object", id));
      entries.push_back({entry_text(entry, "algorithm"), entry_text(entry, "fingerprint")});
    }
  }
  return result;
}

KnownHosts KnownHosts::load_from(const std::filesystem::path& path) {
  std::string text;
  try {
    text = read_whole_file(path);
  } catch (const std::system_error& e) {
    // A missing file means that no host is trusted yet. Other read errors throw, so an existing
    // file that cannot be read is not taken for an empty list.
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    throw DamagedKnownHostsFile(fmt::format("'{}' cannot be read: {}", path.string(), e.code().message()));
  }
  try {
    return parse(text);
  } catch (const DamagedKnownHostsFile& e) {
    throw DamagedKnownHostsFile(fmt::format("'{}' is not a valid trusted-host file: {}", path.string(), e.what()));
  }
}

void KnownHosts::save_to(const std::filesystem::path& path) const {
  // Serializing comes first, so a failure there leaves the file on disk untouched.
  const std::string text = serialize();
  if (const auto failed = app::replace_file_atomically(path, text, 0644)) {
    const std::string reason = std::generic_category().message(failed->error);
    if (failed->step != app::AtomicWriteFailure::Step::Rename) {
      throw KnownHostsWriteError(fmt::format("Failed to write known hosts: {}", reason));
    }
    throw KnownHostsWriteError(fmt::format("Failed to persist known hosts: {}", reason));
  }
}

}  // namespace brinvale::ssh
