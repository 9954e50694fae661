/*
 * Compresses a whole buffer in one call, sizing the output for the worst case first and then
 * trimming it to what the encoder wrote.
 */
#include "brotli_stream.h"

#include <cstdint>
#include <stdexcept>

#include <brotli/encode.h>

namespace brinvale::embed_assets {

std::string brotli_compress(std::string_view bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Holds the capacity going in and the number of bytes written coming out.
  std::size_t size = out.size();
  const BROTLI_BOOL ok = BrotliEncoderCompress(
      quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

}  // namespace brinvale::embed_assets
