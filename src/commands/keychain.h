#pragma once

#include "app/dispatcher.h"

// The saved connections and their secrets: thin bodies over connections/.
namespace brinvale::commands::keychain {

app::Answer keychain_list_profiles(app::Invocation& call);
app::Answer keychain_save_profile(app::Invocation& call);
app::Answer keychain_delete_profile(app::Invocation& call);
app::Answer keychain_rename_profile(app::Invocation& call);
app::Answer keychain_rename_group(app::Invocation& call);
app::Answer keychain_import_profiles(app::Invocation& call);
app::Answer keychain_get_secret(app::Invocation& call);

}  // namespace brinvale::commands::keychain
