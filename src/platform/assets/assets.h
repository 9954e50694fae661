#pragma once

// Everything the window needs of the embedded front end: the table, request serving and the
// window icons.
#include "platform/assets/embedded_asset_table.h"
#include "platform/assets/serve_request.h"
#include "platform/assets/window_icons.h"
