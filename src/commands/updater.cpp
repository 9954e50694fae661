#include "commands/updater.h"

#include "app/config.h"
#include "updater/check.h"

namespace brinvale::commands::updater {

app::Answer app_check_for_updates(app::Invocation&) {
  try {
    const auto result = brinvale::updater::check_for_updates(brinvale::updater::update_settings(),
                                                             app::config::version);
    return app::Answer::value(brinvale::updater::to_json(result));
  } catch (const brinvale::updater::UpdateCheckFailed& e) {
    return app::Answer::error(e.what());
  }
}

app::Answer app_cancel_update_download(app::Invocation&) {
  UPDATE_CANCEL_FLAG.store(true, std::memory_order_seq_cst);
  return app::Answer::null();
}

}  // namespace brinvale::commands::updater
