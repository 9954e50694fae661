#include "app/request_json.h"

#include <unordered_map>

namespace brinvale::app {
namespace {

using nlohmann::json;

// Every repeat is noted this many levels below the top at most: the records that refuse them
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

// Walks the text: refuses nesting deeper than kMaxRequestNesting, notes the repeated keys and
// reads the top object's "id" as it passes. (The reader's own callback form is not used: it
// looks through a list's members each time one of them ends, which a long list of objects
// turns into a quadratic walk.)
class RepeatNotes final : public nlohmann::json_sax<json> {
 public:
  // `every_repeat`: note each repeat as parse_request_json tells them, not only the first ones.
  explicit RepeatNotes(bool every_repeat) : every_repeat_(every_repeat) {}

  bool null() override { return scalar([] { return json(nullptr); }); }
  bool boolean(bool b) override { return scalar([b] { return json(b); }); }
  bool number_integer(number_integer_t n) override { return scalar([n] { return json(n); }); }
  bool number_unsigned(number_unsigned_t n) override { return scalar([n] { return json(n); }); }
  bool number_float(number_float_t n, const string_t&) override { return scalar([n] { return json(n); }); }
  bool string(string_t& s) override { return scalar([&s] { return json(s); }); }
  bool binary(binary_t&) override { return scalar([] { return json(); }); }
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
    const bool top = levels_.size() == 1;
    if (top) reading_id_ = level.key == "id";
    if (!fresh) {
      if (top && !repeated_member_) repeated_member_ = level.key;
      if (top && level.key == "id") id_given_twice_ = true;
      if (!top && !repeated_inside_) repeated_inside_ = RepeatedKey{place(), level.key};
      if (every_repeat_ && levels_.size() <= kDeepestNoted) {
        // What the earlier value held gives way to the value that follows.
        for (std::size_t i = known->second.begin; i < known->second.end; ++i) replaced_[i] = true;
        repeated_.push_back({place(), level.key});
        replaced_.push_back(false);
      }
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

  // The top object's "id" as far as the text was read (null when given twice).
  json id() const { return id_given_twice_ ? json() : id_; }
  bool id_given_twice() const { return id_given_twice_; }
  std::optional<std::string> repeated_member() && { return std::move(repeated_member_); }
  std::optional<RepeatedKey> repeated_inside() && { return std::move(repeated_inside_); }

 private:
  template <class Make>
  bool scalar(Make make) {
    if (reading_id_ && levels_.size() == 1) {
      id_ = make();
      reading_id_ = false;
    }
    return next();
  }
  bool next() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  bool open(bool object) {
    if (levels_.size() >= kMaxRequestNesting) return false;  // refused before it nests deeper
    if (levels_.size() == 1) reading_id_ = false;  // an id that is a list or an object is not read
    levels_.push_back({object, {}, 0, {}});
    return true;
  }
  bool close() {
    levels_.pop_back();
    return next();
  }
  // The place of the innermost level.
  std::vector<std::string> place() const {
    std::vector<std::string> path;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
      path.push_back(levels_[i].object ? levels_[i].key : std::to_string(levels_[i].index));
    }
    return path;
  }

  const bool every_repeat_;
  std::vector<Level> levels_;
  RepeatedKeys repeated_;
  std::vector<bool> replaced_;  // by note: inside a value that a repeated key replaced
  std::optional<std::string> repeated_member_;
  std::optional<RepeatedKey> repeated_inside_;
  bool reading_id_ = false;
  bool id_given_twice_ = false;
  json id_;
};

}  // namespace

ParsedRequest parse_request_json(std::string_view text) {
  ParsedRequest out;
  RepeatNotes notes(true);
  if (!json::sax_parse(text.begin(), text.end(), &notes)) {
    out.value = json(json::value_t::discarded);
    return out;
  }
  out.value = json::parse(text.begin(), text.end(), nullptr, false);
  out.repeated = std::move(notes).kept();
  return out;
}

HostRequest read_host_request(std::string_view text) {
  HostRequest out;
  RepeatNotes notes(false);
  if (!json::sax_parse(text.begin(), text.end(), &notes)) {
    out.value = json(json::value_t::discarded);
    out.id = notes.id();
  } else {
    out.value = json::parse(text.begin(), text.end(), nullptr, false);
    if (auto it = out.value.find("id"); it != out.value.end() && !notes.id_given_twice()) out.id = *it;
  }
  std::optional<RepeatedKey> inside = std::move(notes).repeated_inside();
  if (std::optional<std::string> member = std::move(notes).repeated_member()) {
    out.repeated = std::move(member);
  } else if (inside && inside->object.front() == "args") {
    out.repeated_in_args = RepeatedKey{{inside->object.begin() + 1, inside->object.end()}, std::move(inside->key)};
  } else if (inside) {
    out.repeated = std::move(inside->key);
  }
  return out;
}

}  // namespace brinvale::app
