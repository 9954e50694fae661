/*
 * Keeps queued lines as one string, with a list of lengths that add up to its size.
 */
#include "app/logging/pending_text.h"

#include <algorithm>

namespace brinvale::app::logging {

void PendingText::add(std::string_view line) {
  if (line.empty()) return;
  std::size_t dropped = 0;
  std::uint64_t kept = text_.size();
  // With a cap of 10 and lines of 4 and 5 bytes, adding 3 drops the 4: 12 is too much, 8 fits.
  while (!lines_.empty() && kept + line.size() > cap_) {
    dropped += lines_.front();
    kept -= lines_.front();
    lines_.pop_front();
  }
  text_.erase(0, dropped);
  text_.append(line);
  lines_.push_back(line.size());
}

void PendingText::consume(std::size_t count) {
  count = std::min(count, text_.size());
  text_.erase(0, count);
  while (count > 0) {
    if (lines_.front() <= count) {
      count -= lines_.front();
      lines_.pop_front();
    } else {
      lines_.front() -= count;
      count = 0;
    }
  }
}

}  // namespace brinvale::app::logging
