#include "store/Settings.h"

#include <utility>

#include "store/ProfileFile.h"

namespace hx {

std::filesystem::path SettingsPath(const std::filesystem::path& programFolder) {
    std::string folder = programFolder.string();
    if (folder.empty()) return "hx_pagebot.ini";  // no folder: the working folder, not the root
    if (folder.back() != '/') folder += '/';
    return folder + "hx_pagebot.ini";
}

std::string CutToCapacity(std::string_view text, std::size_t capacity) {
    if (capacity == 0) return {};
    std::size_t cut = capacity - 1;
    if (text.size() <= cut) return std::string(text);
    auto isContinuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // Find where the character at the cut begins (at most three bytes back).
    std::size_t start = cut;
    while (start > 0 && cut - start < 3 && isContinuation(start)) --start;
    if (start < cut && !isContinuation(start)) {
        auto lead = static_cast<unsigned char>(text[start]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + length > cut) cut = start;
    }
    return std::string(text.substr(0, cut));
}

SettingsFile::SettingsFile() = default;

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

bool SettingsFile::HasPath() const { return !path_.empty(); }

std::string SettingsFile::ReadSetting(std::string_view key, std::string_view defaultValue,
                                      std::size_t capacity) const {
    if (!HasPath()) return CutToCapacity(defaultValue, capacity);
    std::optional<std::string> stored = ReadProfileString(path_, kSettingsSection, key);
    return CutToCapacity(stored ? std::string_view(*stored) : defaultValue, capacity);
}

IoResult SettingsFile::WriteSetting(std::string_view key, std::string_view value) const {
    if (!HasPath()) return IoResult::Failure("設定ファイルの場所が決まっていません");
    return WriteProfileString(path_, kSettingsSection, key, value);
}

}  // namespace hx
