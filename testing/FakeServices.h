#pragma once

#include <QDate>
#include <QTemporaryDir>
#include <filesystem>

#include "testing/FakeTransferClient.h"
#include "testing/FakeWindowTitleService.h"
#include "testing/RecordingServices.h"

namespace hx::testing {

// Every service the watcher is given, as fakes, and a fresh temporary program
// folder: the base of each fixture that builds a watcher, with or without
// windows. Declared first, so the services outlive what is built on them.
struct FakeServices {
    QTemporaryDir dir;
    FakeWindowTitleService titles;
    FakeTransferClient transfer;
    RecordingMessageBox messages;
    RecordingShellOpener shell;
    ScriptedFileDialog files;
    FixedClock clock{QDate(2024, 5, 24)};
    ScriptedEventPump pump;

    std::filesystem::path AppDir() const { return dir.path().toStdString(); }
};

}  // namespace hx::testing
