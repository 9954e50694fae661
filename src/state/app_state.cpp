#include "state/app_state.h"

namespace brinvale::state {

std::shared_ptr<AppState> AppState::create() { return std::make_shared<AppState>(); }

AppState::AppState() : cancel_all_flag_(std::make_shared<std::atomic<bool>>(false)) {}

// Out of line: the session maps end here, where their handles only need to be released.
AppState::~AppState() = default;

}  // namespace brinvale::state
