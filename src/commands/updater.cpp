#include "commands/updater.h"

namespace brinvale::commands::updater {

app::Answer app_cancel_update_download(app::Invocation&) {
  UPDATE_CANCEL_FLAG.store(true, std::memory_order_seq_cst);
  return app::Answer::null();
}

}  // namespace brinvale::commands::updater
