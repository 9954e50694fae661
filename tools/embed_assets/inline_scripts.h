#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinvale::embed_assets {

// The bodies of an HTML document's `script` elements in document order, empty ones included.
// Comments are skipped, and so are `style` bodies; tag names match in any case.
std::vector<std::string> script_bodies(std::string_view html);

}  // namespace brinvale::embed_assets
