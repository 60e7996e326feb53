#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IoResult.h"

namespace hx {

struct CalendarDate {
    int year;
    int month;
    int day;
    bool operator==(const CalendarDate&) const = default;
};

// The day's update log: "更新箇所 M D.txt" in the program folder (month and
// day each after one blank, no year, so the same day of every year shares it).
std::filesystem::path UpdateLogPath(const std::filesystem::path& appDir, CalendarDate today);

// The record as it is written: a framed header with the date (yyyy/MM/dd)
// and the address, then the new text unchanged.
std::string FormatUpdateRecord(std::string_view currentAddress, std::string_view changeText,
                               CalendarDate today);

// Appends one record to the day's log, on a line of its own even after a
// record that a crash cut short. A failure comes back with the file and the
// reason, and leaves the log as it was; a pipe or other non-regular file in
// the log's place is refused at once.
IoResult AppendUpdateLog(const std::filesystem::path& appDir, std::string_view currentAddress,
                         std::string_view changeText, CalendarDate today);

// The alert value cut at every ";" in order; empty pieces are words too
// ("Goal;" alerts on everything), an empty value gives no words.
std::vector<std::string> SplitAlertWords(std::string_view alertValue);

// Reads the alert value through readAlert (called once per call, so a saved
// change counts from the next update), shows at most one box with changeText
// for the first word that occurs in it; true when a box was shown.
bool CheckAlertWords(std::string_view changeText, const std::function<std::string()>& readAlert,
                     const std::function<void(std::string_view)>& showAlert);

// The text the ticker scrolls: the new text, "...", 20 blanks, the new text.
std::string BuildTickerText(std::string_view changeText);

}  // namespace hx
