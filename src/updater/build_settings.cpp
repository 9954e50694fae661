// The build's update settings. Kept alone in this file so that the test program, which links
// its own update_settings(), leaves it out.
#include "updater/settings.h"

#include "updater_build_settings.inc"  // written by CMake from the BRINVALE_UPDATE_* settings

namespace brinvale::updater {

const UpdateSettings& update_settings() {
  static const UpdateSettings settings{kBuildBaseUrl, kBuildWebDomain, {kBuildExactHosts}, kBuildCaFile,
                                       kBuildPublicKey};
  return settings;
}

}  // namespace brinvale::updater
