#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IoResult.h"
#include "pagefilter/PageSettings.h"

namespace hx {

// pages.ini in the program folder: the settings of each page that has any,
// a section per address, written and read by hand as well:
//
//   [http://example.org/news]
//   Selector1=#main .article
//   Selector2=//div[@id='notice']
//   DropScripts=1
//   Ignore1=^\d+:\d+$
//   History=20
//
// Lines end in CR LF (LF alone is read too); lines starting with ";" or "#"
// are comments. Key names are matched without regard to letter case, blanks
// around them are dropped; a value is taken exactly as it stands after "="
// (a pattern's blanks count). Selector<n> and Ignore<n> are numbered from 1
// in any order, with gaps; an empty one is no setting. DropScripts is 0 or
// 1; History is the number of reads (0 is off).
inline constexpr std::string_view kPageSettingsFileName = "pages.ini";
std::filesystem::path PageSettingsPath(const std::filesystem::path& appDir);

// One section as read.
struct PageSection {
    std::string address;
    PageSettings settings;
    std::optional<SettingFault>
        fault;  // its first line that cannot be read (then `settings` is unusable)
};
struct PagesIniContent {
    std::vector<PageSection> sections;
    std::vector<SettingFault> faults;  // lines outside any section that are no comment
};
PagesIniContent ParsePagesIni(std::string_view text);

// The settings of one address.
struct PageSettingsLookup {
    enum class Status { None, Found, Failed };
    Status status = Status::None;
    PageSettings settings;  // when Found
    FilterFailure failure;  // when Failed: pages.ini cannot be read, or its section not
};
PageSettingsLookup FindPageSettings(std::string_view text, std::string_view address);
// None without pages.ini or without a section for `address`.
PageSettingsLookup ReadPageSettings(const std::filesystem::path& appDir, std::string_view address);

// The section of `address` as it is written.
std::string FormatPageSection(std::string_view address, const PageSettings& settings);

// Stores the settings of `address` in pages.ini: its section is replaced (or
// added at the end; removed for empty settings), every other line stays as
// it was. Settings that ValidatePageSettings refuses are not written, nor is
// an address that cannot head a section (`refused` says why); a file that
// cannot be read first is not replaced.
struct PageSettingsSave {
    std::optional<FilterFailure> refused;
    IoResult written;
    explicit operator bool() const { return !refused && written.ok; }
};
PageSettingsSave SavePageSettings(const std::filesystem::path& appDir, std::string_view address,
                                  const PageSettings& settings);

}  // namespace hx
