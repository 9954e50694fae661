/*
 * Builds and parses SFTP packets as big-endian fields. A writer starts with four placeholder bytes
 * and the type, grows through chained calls and is used up by finish(), which patches the length
 * in. A reader moves one position forward through a span it does not own, and its reads all go
 * through take(), where the bounds are checked.
 */
#include "sftp/wire.h"

namespace brinvale::sftp::client {

PacketWriter::PacketWriter(std::uint8_t type) {
  out_.reserve(64);
  out_.resize(4);
  out_.push_back(type);
}

PacketWriter& PacketWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::str(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}

PacketWriter& PacketWriter::str(std::span<const std::uint8_t> s) {
  u32(static_cast<std::uint32_t>(s.size()));
  return raw(s);
}

PacketWriter& PacketWriter::raw(std::span<const std::uint8_t> s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}

Bytes PacketWriter::finish() && {
  // The length leaves out its own four bytes: a type byte and one u32 give 9 - 4 = 5, stored as 00
  // 00 00 05.
  auto body = static_cast<std::uint32_t>(out_.size() - 4);
  for (int i = 0; i < 4; ++i) out_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (24 - 8 * i));
  return std::move(out_);
}

std::span<const std::uint8_t> WireReader::take(std::size_t n) {
  // Comparing with left() avoids a sum that could overflow, and a refused read leaves the position
  // where it was.
  if (n > left()) throw WireError("packet ends inside a field");
  auto part = data_.subspan(pos_, n);
  pos_ += n;
  return part;
}

std::uint8_t WireReader::u8() { return take(1)[0]; }

std::uint32_t WireReader::u32() {
  auto b = take(4);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint64_t WireReader::u64() {
  // The high half is read in its own statement because the operands of | have no fixed evaluation
  // order.
  std::uint64_t hi = u32();
  return (hi << 32) | u32();
}

// The result points into the reader's data and is valid only as long as that data.
std::span<const std::uint8_t> WireReader::str_bytes() { return take(u32()); }

std::string WireReader::str() {
  auto b = str_bytes();
  return std::string(b.begin(), b.end());
}

}  // namespace brinvale::sftp::client
