#pragma once

// The words Linux uses for the errors both systems share, so a failure reads the same on both
// (Windows' own texts differ between versions and languages, and Wine's again).

namespace cw::platform {

inline const char* CommonErrorWords(unsigned long code) {
  switch (code) {
    case 2:    // ERROR_FILE_NOT_FOUND
    case 3:    // ERROR_PATH_NOT_FOUND
      return "no such file or directory";
    case 5:    // ERROR_ACCESS_DENIED
      return "permission denied";
    case 193:  // ERROR_BAD_EXE_FORMAT
      return "exec format error";
    case 267:  // ERROR_DIRECTORY
      return "not a directory";
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return "file exists";
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return "no space left on device";
    default:
      return nullptr;
  }
}

}  // namespace cw::platform
