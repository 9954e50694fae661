/*
 * Fetches the system fonts on the blocking pool, waits for them and answers one row for each font.
 */
#include "commands/fonts.h"

#include <exception>
#include <string>

#include "app/app_handle.h"
#include "app/blocking.h"
#include "updater/fonts.h"

namespace brinvale::commands::fonts {

app::Answer get_system_fonts(app::Invocation& call) {
  std::vector<updater::SystemFont> fonts;
  try {
    // get() rethrows here what the fetch threw on the pool thread, which is why the wait itself
    // has to stand inside the try.
    fonts = on_blocking_pool(call.app.runtime(), [] { return updater::fetch_system_fonts(); }).get();
  } catch (const std::exception& e) {
    return app::Answer::error(std::string("Failed to fetch system fonts: ") + e.what());
  }
  app::Json list = app::Json::array();
  for (const auto& font : fonts) {
    app::Json row;
    app::make_object(row, 2);
    row["name"] = font.name;
    row["is_monospace"] = font.is_monospace;
    list.push_back(std::move(row));
  }
  return app::Answer::value(std::move(list));
}

}  // namespace brinvale::commands::fonts
