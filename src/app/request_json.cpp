#include "app/request_json.h"

#include <unordered_map>

#include "app/request_text.h"

namespace brinvale::app {
namespace {

using nlohmann::json;

// Repeats are noted this many levels below the top at most: the records that refuse them
// stand a few levels down, and a hostile text nested far deeper must not cost a place as
// long as its nesting for every repeat.
constexpr std::size_t kDeepestNoted = 16;

// Where the notes made while one key's value was read begin and end.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// An object or a list being read.
struct Level {
  bool object = false;
  std::string key;        // objects: the key whose value is being read
  std::size_t index = 0;  // lists: the position of the value being read
  std::unordered_map<std::string, Span> values;  // objects: every key so far
};

// Notes the repeated keys while the reader walks the text. (The reader's own callback form
// is not used: it looks through a list's members each time one of them ends, which a long
// list of objects turns into a quadratic walk.)
class RepeatNotes final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

  bool key(string_t& text) override {
    Level& level = levels_.back();
    if (!level.values.empty()) level.values[level.key].end = repeated_.size();  // the value before
    level.key = text;
    auto [known, fresh] = level.values.try_emplace(level.key);
    if (!fresh && levels_.size() <= kDeepestNoted) {
      // What the earlier value held gives way to the value that follows.
      for (std::size_t i = known->second.begin; i < known->second.end; ++i) replaced_[i] = true;
      repeated_.push_back({place(), level.key});
      replaced_.push_back(false);
    }
    known->second = {repeated_.size(), repeated_.size()};
    return true;
  }

  // The repeats that stand in the result, in the order of the text.
  RepeatedKeys kept() && {
    RepeatedKeys out;
    for (std::size_t i = 0; i < repeated_.size(); ++i) {
      if (!replaced_[i]) out.push_back(std::move(repeated_[i]));
    }
    return out;
  }

 private:
  bool value() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  bool open(bool object) {
    levels_.push_back({object, {}, 0, {}});
    return true;
  }
  bool close() {
    levels_.pop_back();
    return value();
  }
  // The place of the innermost level.
  std::vector<std::string> place() const {
    std::vector<std::string> path;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
      path.push_back(levels_[i].object ? levels_[i].key : std::to_string(levels_[i].index));
    }
    return path;
  }

  std::vector<Level> levels_;
  RepeatedKeys repeated_;
  std::vector<bool> replaced_;  // by note: inside a value that a repeated key replaced
};

}  // namespace

ParsedRequest parse_request_json(std::string_view text) {
  ParsedRequest out;
  RepeatNotes notes;
  if (request_nests_too_deep(text) || !json::sax_parse(text.begin(), text.end(), &notes)) {
    out.value = json(json::value_t::discarded);
    return out;
  }
  out.value = json::parse(text.begin(), text.end(), nullptr, false);
  out.repeated = std::move(notes).kept();
  return out;
}

RepeatedKeys repeated_within(const RepeatedKeys& repeated, std::string_view member) {
  RepeatedKeys out;
  for (const RepeatedKey& r : repeated) {
    if (r.object.empty() || r.object.front() != member) continue;
    out.push_back({std::vector<std::string>(r.object.begin() + 1, r.object.end()), r.key});
  }
  return out;
}

}  // namespace brinvale::app
