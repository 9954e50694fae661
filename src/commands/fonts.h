#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::fonts {

// The font names the settings offer: [{name, is_monospace}] in byte order.
app::Answer get_system_fonts(app::Invocation& call);

}  // namespace brinvale::commands::fonts
