// The library's version, from the build's project version (the one place it
// is written: the top CMakeLists.txt's project()), through the generated
// quillmar_version.h.
#include "quillmar_printer.h"
#include "quillmar_version.h"

extern "C" {

QM_API const char* qm_version(void) { return QUILLMAR_VERSION_STRING; }

QM_API void qm_version_parts(int* major, int* minor, int* patch, int* tweak) {
  if (major != nullptr) *major = QUILLMAR_VERSION_MAJOR;
  if (minor != nullptr) *minor = QUILLMAR_VERSION_MINOR;
  if (patch != nullptr) *patch = QUILLMAR_VERSION_PATCH;
  if (tweak != nullptr) *tweak = QUILLMAR_VERSION_TWEAK;
}

}  // extern "C"
