#include "commands/session_lookup.h"

#include <fmt/format.h>


namespace brinvale::commands {

std::string session_not_found_text(std::string_view id) { return fmt::format("Session '{}' not found", id); }

app::Answer session_not_found(std::string_view id) { return app::Answer::error(session_not_found_text(id)); }

}  // namespace brinvale::commands
