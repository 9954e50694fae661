#pragma once

// The JSON text of a request as both hosts read it, and of the files read as strictly. A JSON
// object may give a key twice; the parsed value keeps only the last one, so the reader notes
// repeated keys from the text itself. Arrays and objects nested deeper than
// kMaxRequestNesting are refused like text that is not JSON, before any value is built.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brinvale::app {

// How deep arrays and objects may nest, counting the request itself. The commands need a few
// levels; copying, comparing and writing out JSON values recurse once per level, so a value
// nested tens of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxRequestNesting = 128;

// A key that one object of the text gave more than once: the object's place (the keys and
// list positions leading to it from the top, positions in decimal) and the key.
struct RepeatedKey {
  std::vector<std::string> object;
  std::string key;

  bool operator==(const RepeatedKey&) const = default;
};
using RepeatedKeys = std::vector<RepeatedKey>;  // in the order the text repeats them

struct ParsedRequest {
  nlohmann::json value;  // discarded when the text is not JSON
  RepeatedKeys repeated;
};

// Parses the text and notes every repeated key, for readers that refuse only some of them.
// Keys repeated inside a value that a later repetition of its own key replaced are not noted
// (that value is not in the result), nor repeats more than 16 levels below the top.
ParsedRequest parse_request_json(std::string_view text);

// A request as a host reads it: a host refuses every repeated key.
struct HostRequest {
  nlohmann::json value;  // discarded when the text is not JSON
  // The top object's "id": that of the value; for a text that is not JSON (nested too deep
  // included), the id read before the fault when it came first and is a number, a text, a
  // boolean or null. Null when there is none, and when the top object gives "id" twice.
  nlohmann::json id;
  // The first key given twice outside the member "args": a member of the top object, or a key
  // inside another member. The host refuses the request naming it.
  std::optional<std::string> repeated;
  // Else the first key given twice inside "args", at any depth, placed from there: the command
  // refuses the call with it.
  std::optional<RepeatedKey> repeated_in_args;
};

HostRequest read_host_request(std::string_view text);

}  // namespace brinvale::app
