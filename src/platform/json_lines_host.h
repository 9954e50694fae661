#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dispatcher.h"

namespace brinvale::platform {

// The headless host of the dispatcher: one JSON request per input line,
//   {"id":N,"cmd":"name","args":{...}}   (or "bytes":"<base64>" in place of "args")
// and one JSON line per answer, event and channel message on the output:
//   {"id":N,"ok":value}  {"id":N,"error":"text"}  {"id":N,"bytes":"<base64>"}
//   {"event":"name","payload":value}  {"channel":"id","data":"<base64>"}
class JsonLinesHost : public app::AppHandle {
 public:
  JsonLinesHost(std::shared_ptr<state::AppState> state, app::Runtime& runtime, std::FILE* out);

  void emit(const std::string& event, const app::Json& payload) override;
  void send_channel(const std::string& channel_id, app::Bytes data) override;
  void request_exit(int code) override;

  // Reads requests from the file descriptor until the end of input or an exit request,
  // then waits for the calls still running to answer (at the end of input only) and
  // returns the exit code.
  int serve(int input_fd, const app::CommandTable& table, const std::shared_ptr<JsonLinesHost>& self);

 private:
  void handle_line(const std::string& line, const app::CommandTable& table,
                   const std::shared_ptr<JsonLinesHost>& self);
  void write_line(const app::Json& message);
  // One line made of the pieces, written whole before any other line.
  void write_pieces(std::initializer_list<std::string_view> pieces);
  void call_finished();

  std::FILE* out_;
  std::mutex out_mutex_;

  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  std::size_t running_calls_ = 0;

  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace brinvale::platform
