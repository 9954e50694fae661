#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "app/json.h"

namespace brinvale::app {

// The form every JSON text of ours is written in: compact, non-ASCII as it stands, bytes that
// are not UTF-8 replaced by U+FFFD.
inline std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// JSON text written piece by piece, for answers too big to be held both as a tree and as text
// (a folder of a hundred thousand entries): each item is made into its JSON tree and written
// out on its own, so only one item's tree exists at a time.
class JsonTextWriter {
 public:
  JsonTextWriter& begin_list() {
    separate();
    text_ += '[';
    return *this;
  }
  JsonTextWriter& end_list() {
    text_ += ']';
    return *this;
  }

  // One value: anything that converts to Json (a record through its to_json).
  template <class T>
  JsonTextWriter& value(const T& item) {
    separate();
    text_ += dump_json(Json(item));
    return *this;
  }

  // A list of the items, in order. Once the first few are written, room for the rest is made
  // at their average size, so that the text is not copied again and again as it grows.
  template <class Items>
  JsonTextWriter& list(const Items& items) {
    begin_list();
    const std::size_t start = text_.size();
    std::size_t written = 0;
    for (const auto& item : items) {
      value(item);
      if (++written == kSample && items.size() > kSample) {
        const std::size_t average = (text_.size() - start) / kSample + 1;
        text_.reserve(text_.size() + (items.size() - kSample) * average * 9 / 8 + kSlack);
      }
    }
    return end_list();
  }

  std::string take() { return std::move(text_); }

 private:
  static constexpr std::size_t kSample = 64;
  static constexpr std::size_t kSlack = 64;  // for what follows the list, and a host's frame

  // Values inside a list are parted by commas.
  void separate() {
    if (!text_.empty() && text_.back() != '[') text_ += ',';
  }

  std::string text_;
};

}  // namespace brinvale::app
