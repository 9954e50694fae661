#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Encoding and decoding of the SFTP wire types: bytes, big-endian 32- and 64-bit
// integers, and strings prefixed by their 32-bit length.
namespace brinvale::sftp::client {

using Bytes = std::vector<std::uint8_t>;

// A packet that does not decode: too short, or a length beyond its end.
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds one packet. The packet length is filled in by finish().
class PacketWriter {
 public:
  // Starts a packet of the given type; reserves the length field.
  explicit PacketWriter(std::uint8_t type);

  PacketWriter& u8(std::uint8_t v);
  PacketWriter& u32(std::uint32_t v);
  PacketWriter& u64(std::uint64_t v);
  PacketWriter& str(std::string_view s);
  PacketWriter& str(std::span<const std::uint8_t> s);
  PacketWriter& raw(std::span<const std::uint8_t> s);

  std::size_t size() const { return out_.size(); }
  // Writes the length field and hands the packet over.
  Bytes finish() &&;

 private:
  Bytes out_;
};

// Reads fields from a packet body; every read checks the bounds and throws WireError.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::string str();
  std::span<const std::uint8_t> str_bytes();

  std::size_t left() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

 private:
  std::span<const std::uint8_t> take(std::size_t n);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace brinvale::sftp::client
