#pragma once

#include <functional>
#include <string>

#include "common/error.hpp"

namespace cw::platform {

/// How a file was shown.
enum class Revealed {
  Selected,  ///< the file manager opened the folder with the file selected
  Folder,    ///< the folder was opened by the desktop's default handler
};

/// Shows `path` (absolute, UTF-8) in the desktop's file manager with the file selected where
/// the desktop offers that (Linux: org.freedesktop.FileManager1 ShowItems on the session bus;
/// Windows: the Explorer), else opens its folder with the default handler. A file that is gone
/// still has its folder opened. Any thread; blocks while the desktop answers.
Result<Revealed> RevealFile(const std::string& path);

/// Replaces how the fallback opens a folder, given its file URI; nullptr restores the desktop's
/// default handler. Lets tests see the fallback without starting a file manager. Any thread.
void SetFolderOpener(std::function<Status(const std::string& uri)> opener);

}  // namespace cw::platform
