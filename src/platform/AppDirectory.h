#pragma once

#include <filesystem>

namespace hx {

// The program folder, without a trailing separator: the folder that holds the
// executable when it can be written there (a portable copy), otherwise the
// per-user data folder ($XDG_DATA_HOME/hx_pagebot, by default
// ~/.local/share/hx_pagebot), created when missing. An installed copy in a
// system prefix always uses the per-user folder, even when run as root, and
// so does a copy installed with its desktop entry (<prefix>/bin beside
// <prefix>/share/applications/hx_pagebot.desktop) in any prefix.
// Needs a QCoreApplication.
std::filesystem::path ResolveAppDir();

// The same decision for a given executable folder; used by ResolveAppDir and
// by tests.
std::filesystem::path ChooseAppDir(const std::filesystem::path& executableDir);

}  // namespace hx
