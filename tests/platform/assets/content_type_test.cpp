/*
 * Checks how the content type of a served file is chosen, with one table of cases run through a
 * single parameterised test. Each case pairs a file name with leading bytes and the expected type.
 * A known extension decides first, the bytes are looked at only when the name gives no answer, and
 * a general binary type remains when both fail.
 */
#include "platform/assets/content_type.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace brinvale::platform::assets {
namespace {

struct TypeCase {
  // Also used as the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::string file;
  std::string bytes;
  std::string type;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, FromNameThenBytes) {
  const TypeCase& c = GetParam();
  const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(content_type(c.file, bytes), c.type);
}

// The length is given because the text contains NUL bytes; without it the string would end at the
// first one.
const std::string png_magic("\x89PNG\r\n\x1a\n\0\0", 10);

// "/v1.2/mark" shows that a dot in a folder name is no extension, and "/mark.unknown" that an
// unknown extension still leads to the bytes. The two-byte case is a cut-off PNG start, which must
// not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentType,
    ::testing::Values(
        TypeCase{"Html", "/index.html", "", "text/html; charset=utf-8"},
        TypeCase{"Js", "/_nuxt/a.js", "", "text/javascript; charset=utf-8"},
        TypeCase{"Mjs", "/_nuxt/a.mjs", "", "text/javascript; charset=utf-8"},
        TypeCase{"Css", "/_nuxt/entry.css", "", "text/css; charset=utf-8"},
        TypeCase{"Json", "/_nuxt/builds/latest.json", "", "application/json"},
        TypeCase{"Png", "/icon.png", "", "image/png"},
        TypeCase{"Ico", "/favicon.ico", "", "image/x-icon"},
        TypeCase{"Svg", "/icons/terminal-icon.svg", "", "image/svg+xml"},
        TypeCase{"Txt", "/robots.txt", "", "text/plain; charset=utf-8"},
        TypeCase{"Woff2", "/f.woff2", "", "font/woff2"},
        TypeCase{"Wasm", "/m.wasm", "", "application/wasm"},
        TypeCase{"ExtensionInAnyCase", "/A.PNG", "", "image/png"},
        TypeCase{"NameWinsOverBytes", "/x.css", png_magic, "text/css; charset=utf-8"},
        TypeCase{"DotInFolderOnly", "/v1.2/mark", png_magic, "image/png"},
        TypeCase{"SniffedPng", "/mark", png_magic, "image/png"},
        TypeCase{"SniffedIco", "/mark", std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
        TypeCase{"SniffedGif", "/mark", "GIF89a....", "image/gif"},
        TypeCase{"SniffedJpeg", "/mark.unknown", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        TypeCase{"Unknown", "/mark", "hello", "application/octet-stream"},
        TypeCase{"ShorterThanMagic", "/mark", "\x89P", "application/octet-stream"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace brinvale::platform::assets
