# Writes the build fingerprint's source file: the first 16 hexadecimal digits of a SHA-256 over
# the build's identity (version, compiler, target, build type) and the contents of every file
# the program is built from (native sources and the web application's build output), so two
# builds of one version that differ in anything they ship get different fingerprints.
#   cmake -DIDENTITY=<text> -DROOT=<source dir> -DLIST=<file of absolute paths> -DOUTPUT=<cpp> -P fingerprint.cmake
file(STRINGS "${LIST}" files)
set(record "${IDENTITY}")
foreach(path IN LISTS files)
  file(SHA256 "${path}" digest)
  file(RELATIVE_PATH name "${ROOT}" "${path}")
  string(APPEND record "\n${name} ${digest}")
endforeach()
string(SHA256 whole "${record}")
string(SUBSTRING "${whole}" 0 16 OTA_BUILD_FINGERPRINT)
# Rewritten only when the value changes, so an unchanged fingerprint relinks nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [=[// Generated at build time; do not edit.
#include "ota/ota.hpp"

namespace vesko::ota {

std::string_view build_fingerprint() { return "@OTA_BUILD_FINGERPRINT@"; }

}  // namespace vesko::ota
]=] @ONLY)
