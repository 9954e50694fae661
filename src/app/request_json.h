#pragma once

// The JSON text of a request as both hosts read it. A JSON object may give a key twice;
// the parsed value keeps only the last one, so the parse notes every repeated key for the
// decoders that refuse them.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brinvale::app {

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

// Parses the text; text nested too deep (see request_text.h) is refused like text that is not
// JSON, before any value is built. Keys repeated inside a value that a later repetition of its own key
// replaced are not noted (that value is not in the result), nor repeats more than 16
// levels below the top.
ParsedRequest parse_request_json(std::string_view text);

// The keys repeated inside the member `member` of the top object, placed from that member.
RepeatedKeys repeated_within(const RepeatedKeys& repeated, std::string_view member);

}  // namespace brinvale::app
