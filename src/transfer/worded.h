#pragma once

#include <string>
#include <string_view>

namespace brinvale::transfer {

// One of a protocol's transfer texts (fs::DownloadTexts, fs::UploadTexts) with its fields
// filled in: {0} the cause, {1} the path the step names, {2} the first attempt's failure
// (only an upload's `create` has one). A text that names fewer of them leaves the rest out.
std::string worded(std::string_view text, const std::string& cause, const std::string& path,
                   const std::string& initial = {});

}  // namespace brinvale::transfer
