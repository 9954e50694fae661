#pragma once

namespace brinvale::platform::window {

// Builds the application context before any window exists: the configuration, the
// permission grants, the embedded front end and its content-security policy. Throws what
// fails.
void build_application_context();

}  // namespace brinvale::platform::window
