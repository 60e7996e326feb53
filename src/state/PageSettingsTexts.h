#pragma once

#include <QString>

#include "pagefilter/PageSettings.h"

namespace hx {

// What is wrong with a setting, in the user's words: what it is about and
// why, with a parser's own words where it gave any.
QString SettingFaultText(const SettingFault& fault);

// Why a page's settings kept it from being compared, in the user's words.
QString PageSettingsFailureText(const FilterFailure& failure);

}  // namespace hx
