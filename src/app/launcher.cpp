/*
 * Checks a target, appends it to an opener's argument vector and runs that program for a limited
 * watch. The check comes first, so a refused target starts no process. A failure seen during the
 * watch becomes an exception whose text is the opener's output or, without any, how it ended.
 */
#include "app/launcher.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/process.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace brinvale::app {
namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry, as between the colons of "/bin::/usr/bin", is skipped and does not stand for
    // the current folder.
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

constexpr std::size_t kFailureTextLimit = 1000;

// What the opener said, on one line, or how it ended when it said nothing.
std::string failure_text(const std::string& program, const ProcessResult& ended) {
  std::string said = to_utf8_lossy(trim_white_space(ended.out));
  for (char& c : said) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // The cut counts bytes and can split a UTF-8 character, so the shortened text is converted once
  // more.
  if (said.size() > kFailureTextLimit) said = to_utf8_lossy(std::string_view(said).substr(0, kFailureTextLimit)) + "…";
  if (!said.empty()) return said;
  if (ended.status == ProcessResult::Status::Signalled) return fmt::format("'{}' was ended by signal {}", program, ended.code);
  return fmt::format("'{}' ended with status {}", program, ended.code);
}

}  // namespace

std::string refusal_text(std::string_view target) {
  return "Refusing to open '" + std::string(target) +
         "': only an absolute local path or an http(s) address can be opened";
}

bool is_web_address(std::string_view text) {
  std::size_t scheme = 0;
  if (starts_with_ascii_nocase(text, "https://")) {
    scheme = 8;
  } else if (starts_with_ascii_nocase(text, "http://")) {
    scheme = 7;
  } else {
    return false;
  }
  if (text.size() == scheme) return false;
  for (unsigned char c : text) {
    // Bytes from 0x80 up pass, so non-ASCII letters are accepted; as signed chars they would be
    // negative and fail the first test.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::vector<std::string> opener_argv(const std::vector<std::string>& opener, const std::string& target) {
  const bool absolute = !target.empty() && target.front() == '/';
  // An opener could read a leading "-" as an option, and a NUL would end the argument early when
  // it is passed to exec.
  if (target.empty() || target.front() == '-' || target.find('\0') != std::string::npos ||
      (!absolute && !is_web_address(target))) {
    throw LaunchRefused(refusal_text(target));
  }
  std::vector<std::string> argv = opener;
  argv.push_back(target);
  return argv;
}

std::vector<std::string> default_opener() {
  if (on_path("xdg-open")) return {"xdg-open"};
  if (on_path("gio")) return {"gio", "open"};
  return {"xdg-open"};
}

void open_in_default_app(const std::string& target, const std::vector<std::string>& opener,
                         std::chrono::milliseconds watch) {
  ProcessRequest request;
  request.argv = opener_argv(opener.empty() ? default_opener() : opener, target);
  const auto ended = start_watched(request, watch);
  // No result means the opener was still running when the watch ended, which counts as success.
  if (!ended || ended->succeeded()) return;
  throw LaunchFailed(failure_text(request.argv.front(), *ended));
}

}  // namespace brinvale::app
