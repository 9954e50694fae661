#pragma once

#include "app/dispatcher.h"

// The vault file: thin bodies over connections/vault_file.
namespace brinvale::commands::vault {

app::Answer vault_load_file(app::Invocation& call);
app::Answer vault_save_file(app::Invocation& call);
app::Answer vault_delete_file(app::Invocation& call);

}  // namespace brinvale::commands::vault
