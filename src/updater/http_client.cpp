/*
 * Performs HTTPS GET requests with libcurl, following redirects one hop at a time so that the
 * caller can refuse an address. HttpClient::get runs a transfer per hop; on_header and on_body
 * record what they see in an Exchange and pass the final response to the caller's sink. A callback
 * that wants to stop returns a short count or an error value, so get reads the Exchange flags
 * before it judges curl's own result code. One curl handle serves all hops of a client, which must
 * not be used from two threads at once.
 */
#include "updater/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "base/ascii_case.h"
#include "base/white_space.h"

namespace brinvale::updater {
namespace {

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  text = trim_white_space(text);
  // Nineteen digits at most: the largest, 9999999999999999999, still fits in 64 bits, so the loop
  // cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The absolute address a Location value names, resolved against the address that answered.
std::string resolve_location(const std::string& base, const std::string& location) {
  CURLU* url = curl_url();
  if (url == nullptr) throw HttpError("out of memory", false);
  std::string out;
  char* text = nullptr;
  // Setting a URL on a handle that already has one resolves it: "c" against "/a/b" gives "/a/c".
  // Schemes curl does not know are let through here and left to the hop check.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
    curl_free(text);
  }
  curl_url_cleanup(url);
  if (out.empty()) throw HttpError("Invalid redirect location '" + location + "'", false);
  return out;
}

// One hop's state as the callbacks see it.
struct Exchange {
  ResponseSink* sink = nullptr;
  CURL* curl = nullptr;
  ResponseHead head;
  std::string location;
  bool head_done = false;     // the final response's head was handed to the sink
  bool redirected = false;    // the response is a redirect to `location`
  bool stopped = false;       // a callback ended the transfer on purpose
  std::exception_ptr thrown;  // what the sink threw
};

// curl calls this once per header line, and any return other than the line's length aborts the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {  // a new response (after a 1xx one)
    x.head = {};
    x.location.clear();
    return length;
  }
  if (trim_white_space(line).empty()) {  // the end of a response's head
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim response ends here without reaching the sink; the final one follows.
    if (status >= 100 && status < 200) return length;
    x.head.status = status;
    // A redirect status without a Location goes to the sink as an ordinary response.
    if (is_redirect(status) && !x.location.empty()) {
      x.redirected = true;
      x.stopped = true;
      return 0;  // the redirect's body is not read
    }
    x.head_done = true;
    try {
      if (!x.sink->on_head(x.head)) {
        x.stopped = true;
        return 0;
      }
    } catch (...) {
      // Exceptions must not pass through curl's C code, so it is stored here and rethrown by get.
      x.thrown = std::current_exception();
      x.stopped = true;
      return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  const std::string name = ascii_lowercase(line.substr(0, colon));
  const std::string_view value = trim_white_space(line.substr(colon + 1));
  if (name == "content-length") x.head.content_length = parse_length(value);
  if (name == "location") x.location = std::string(value);
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!x.head_done) return length;
  try {
    if (!x.sink->on_piece(std::string_view(data, length))) {
      x.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    x.thrown = std::current_exception();
    x.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

}  // namespace

struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(std::chrono::milliseconds time_limit, std::string_view app_version, std::string ca_file)
    : handle_(std::make_unique<Handle>()),
      user_agent_("Brinvale/" + std::string(app_version) + " (" + kPlatform + "; " + kArch + ")"),
      time_limit_(time_limit),
      ca_file_(std::move(ca_file)) {
  // Comes before curl_easy_init, which would otherwise do the global set-up itself, without the
  // once-only guard.
  init_library_once();
  handle_->curl = curl_easy_init();
  if (handle_->curl == nullptr) throw std::runtime_error("the HTTP library could not make a handle");
}

// Defaulted here, where Handle is complete, so that the unique_ptr can delete it.
HttpClient::~HttpClient() = default;

void HttpClient::get(const std::string& url, const std::vector<std::string>& headers, const HopCheck& check,
                     ResponseSink& sink) {
  CURL* curl = handle_->curl;
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  // curl does not copy the list, so it has to live until the last hop is done.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  std::string target = url;
  for (int followed = 0;; ++followed) {
    Exchange x;
    x.sink = &sink;
    x.curl = curl;
    char error[CURL_ERROR_SIZE] = {0};
    // Clears every option, so each hop sets them all again; live connections are kept.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    const CURLcode done = curl_easy_perform(curl);
    // Goes first, because an aborted transfer also leaves an error code that would hide the sink's
    // own exception.
    if (x.thrown) std::rethrow_exception(x.thrown);
    if (x.redirected) {
      // The count starts at 0, so exactly kMaxRedirects redirects are followed and the next one
      // throws.
      if (followed == kMaxRedirects) {
        throw HttpError("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed", false);
      }
      const std::string next = resolve_location(target, x.location);
      try {
        check(next);
      } catch (const std::exception& e) {
        throw HttpError(e.what(), false);
      }
      target = next;
      continue;
    }
    // A transfer stopped on purpose also reports an error, so it is excluded. head_done tells the
    // caller whether the failure came after the sink was given the head.
    if (done != CURLE_OK && !x.stopped) {
      throw HttpError(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(done)), x.head_done);
    }
    if (!x.head_done && !x.stopped) throw HttpError("the server sent no response", false);
    return;
  }
}

}  // namespace brinvale::updater
