#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace brinvale::app::logging {

// Text waiting to reach the log file, kept to a bounded size.
//
// The text is a run of lines, each one record as written to the file (line breaks inside a
// record included, its final line break too). Adding a line that would take the text past the
// cap drops the oldest whole lines first; a single line longer than the cap is kept alone.
class PendingText {
 public:
  explicit PendingText(std::uint64_t cap) : cap_(cap) {}

  void add(std::string_view line);

  // The first `count` bytes have reached the file; forget them. A line cut in the middle
  // stays as a shorter line.
  void consume(std::size_t count);

  std::string_view text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::uint64_t cap_;
  std::string text_;
  std::deque<std::size_t> lines_;  // the length of every line in text_, oldest first
};

}  // namespace brinvale::app::logging
