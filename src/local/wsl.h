#pragma once

#include <string>
#include <string_view>
#include <vector>

// The Windows Subsystem for Linux distributions for the local pane's shortcut menu. The
// programs it asks ("reg", then "wsl.exe") exist only on Windows set-ups; elsewhere they
// cannot be started and the list is empty.
namespace brinvale::local {

// The distribution names in the output of `reg query ... /s /v DistributionName`: the last
// word of each line beginning "DistributionName", each name once, appended to `names`.
void add_registry_distributions(std::string_view output, std::vector<std::string>& names);

// The names in the output of `wsl.exe -l -q` (UTF-16LE when its second byte is zero, else
// UTF-8), one per non-blank line, each once, appended to `names`.
void add_wsl_list_distributions(std::string_view output, std::vector<std::string>& names);

// Asks "reg", and only when that yields nothing "wsl.exe". Never fails. Blocking.
std::vector<std::string> get_wsl_distributions();

}  // namespace brinvale::local
