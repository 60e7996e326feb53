#pragma once

// Conversions between the Qt-free layers (UTF-8 text in std::string and
// std::string_view, calendar dates, file paths) and Qt's own types. Written
// once here, so that every layer above converts the same way.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/UpdateRecord.h"

namespace hx {

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

// A view of the bytes; valid for as long as `bytes` lives unchanged.
inline std::string_view Utf8View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

inline QString FromPath(const std::filesystem::path& path) { return FromUtf8(path.native()); }

inline CalendarDate ToCalendarDate(const QDate& date) {
    return {date.year(), date.month(), date.day()};
}

}  // namespace hx
