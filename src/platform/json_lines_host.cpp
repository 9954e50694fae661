/*
 * Turns lines of JSON into command calls and writes answers, events and channel data back as
 * lines. serve() reads the input and cuts it at line breaks; handle_line either answers an invalid
 * line itself or counts a running call and hands it to the dispatcher, whose answer callback
 * writes the line and then lowers the count. Answers may come from other threads, so out_mutex_
 * keeps output lines whole and calls_mutex_ guards the count that serve() waits on at the end of
 * input. request_exit sets a flag and writes to a pipe, which ends both the poll and that wait.
 */
#include "platform/json_lines_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "app/base64.h"
#include "app/freed_memory.h"
#include "app/json_text.h"
#include "app/request_json.h"

namespace brinvale::platform {

JsonLinesHost::JsonLinesHost(std::shared_ptr<state::AppState> state, app::Runtime& runtime, std::FILE* out)
    : AppHandle(std::move(state), runtime), out_(out) {
  // The poll in serve() has no timeout, so a flag alone would go unseen until more input came; a
  // byte in this pipe ends the poll.
  if (::pipe(wake_pipe_) != 0) throw std::runtime_error("cannot create the wake-up pipe");
}

void JsonLinesHost::write_line(const app::Json& message) {
  std::string line = app::dump_json(message);
  line += '\n';
  write_pieces({line});
}

void JsonLinesHost::write_pieces(std::initializer_list<std::string_view> pieces) {
  std::lock_guard lock(out_mutex_);
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), out_);
  // Flushed for each line, because a reader that waits for an answer through a pipe would
  // otherwise get nothing until the stdio buffer filled.
  std::fflush(out_);
}

void JsonLinesHost::emit(const std::string& event, const app::Json& payload) {
  write_line({{"event", event}, {"payload", payload}});
}

void JsonLinesHost::send_channel(const std::string& channel_id, app::Bytes data) {
  write_line({{"channel", channel_id}, {"data", app::base64_encode(data)}});
}

void JsonLinesHost::request_exit(int code) {
  // Stored before the flag, so a serve() that sees exit_requested_ also returns this code.
  exit_code_ = code;
  {
    // Under the lock, so a serve() waiting at the end of input cannot miss the wake-up.
    std::lock_guard lock(calls_mutex_);
    exit_requested_ = true;
  }
  calls_done_.notify_all();
  char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_pipe_[1], &byte, 1);
}

void JsonLinesHost::call_finished() {
  // Comes after the answer's line is written; lowered earlier, the count could let serve() return
  // at the end of input with that line still missing.
  std::lock_guard lock(calls_mutex_);
  if (--running_calls_ == 0) calls_done_.notify_all();
}

void JsonLinesHost::handle_line(const std::string& line, const app::CommandTable& table,
                                const std::shared_ptr<JsonLinesHost>& self) {
  // Blank lines get no answer, and neither does the lone carriage return that a CRLF blank line
  // leaves.
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  app::HostRequest parsed = app::read_host_request(line);
  nlohmann::json& request = parsed.value;
  const nlohmann::json& id = parsed.id;
  // Text that does not parse is "discarded" in the JSON library's terms; it gets the same answer
  // as valid JSON of another kind, such as [1].
  if (request.is_discarded() || !request.is_object()) {
    write_line({{"id", id}, {"error", "invalid request: a line must be one JSON object"}});
    return;
  }
  if (parsed.repeated) {  // one inside "args" the command refuses with its decoding text
    write_line({{"id", id}, {"error", fmt::format("invalid request: duplicate field `{}`", *parsed.repeated)}});
    return;
  }
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    write_line({{"id", id}, {"error", "invalid request: \"cmd\" must be a string"}});
    return;
  }

  app::Payload payload = nlohmann::json::object();
  // "bytes" wins when a request has both keys, and a request with neither runs with an empty
  // object.
  if (auto bytes = request.find("bytes"); bytes != request.end()) {
    std::optional<app::Bytes> decoded = bytes->is_string() ? app::base64_decode(bytes->get<std::string>()) : std::nullopt;
    if (!decoded) {
      write_line({{"id", id}, {"error", "invalid request: \"bytes\" must be Base64 text"}});
      return;
    }
    payload = std::move(*decoded);
  } else if (auto args = request.find("args"); args != request.end()) {
    payload = std::move(*args);
  }

  {
    // Counted before the call is handed over: an answer that came first would take the unsigned
    // count below zero, and the wait at the end of input would not end.
    std::lock_guard lock(calls_mutex_);
    ++running_calls_;
  }
  app::CommandCall call;
  call.name = cmd->get<std::string>();
  call.payload = std::move(payload);
  call.repeated_key = std::move(parsed.repeated_in_args);
  call.app = self;
  // The callback may run after handle_line has returned. It therefore copies id, which here refers
  // into `parsed`, and its copy of self keeps the host alive until the answer is written.
  call.respond = [self, id](app::Answer answer) {
    if (answer.is_error()) {
      self->write_line({{"id", id}, {"error", answer.error_message()}});
      self->call_finished();
      return;
    }
    // The answer's text is written out between the frame's pieces, never copied into a line.
    const bool bytes = answer.is_bytes();
    // For id 7 and the value true the pieces are {"id":7,"ok": and true and the closing brace with
    // the line break.
    const std::string head = R"({"id":)" + app::dump_json(id) + (bytes ? R"(,"bytes":")" : R"(,"ok":)");
    std::string body = bytes ? app::base64_encode(answer.bytes_value()) : answer.take_json_text();
    answer = app::Answer::null();
    self->write_pieces({head, body, bytes ? "\"}\n" : "}\n"});
    const bool large = body.size() >= app::kLargeAnswer;
    body = std::string();
    if (large) app::give_back_freed_memory();
    self->call_finished();
  };
  app::handle_command_call(table, std::move(call));
}

int JsonLinesHost::serve(int input_fd, const app::CommandTable& table, const std::shared_ptr<JsonLinesHost>& self) {
  std::string buffer;
  char chunk[65536];
  bool input_open = true;
  while (input_open && !exit_requested_) {
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;  // exit requested from another thread
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(input_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error other than an interruption is treated like the end of input, so calls already
    // running still get to answer.
    if (n <= 0) {
      input_open = false;
    } else {
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    // With "a\nb\nc" in the buffer, lines a and b are handled, start ends at 4, and c stays for
    // the next read to complete. The flag is checked before each line, so once an exit is
    // requested the lines behind it in the same chunk are not run.
    for (std::size_t nl; !exit_requested_ && (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      handle_line(buffer.substr(start, nl - start), table, self);
    }
    buffer.erase(0, start);
    if (!input_open && !exit_requested_ && !buffer.empty()) {
      handle_line(buffer, table, self);  // a last line without a line break
      buffer.clear();
    }
  }
  if (!exit_requested_) {
    // End of input: a script that pipes requests in expects every answer before the end.
    std::unique_lock lock(calls_mutex_);
    // The flag is part of the condition because a call still running may itself request the exit,
    // and the wait then ends without the other answers.
    calls_done_.wait(lock, [this] { return running_calls_ == 0 || exit_requested_.load(); });
  }
  return exit_code_;
}

}  // namespace brinvale::platform
