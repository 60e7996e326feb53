// How start-up copes with a large settings file or address list: the whole
// start-up of the main window (list, settings, interval check) over files of
// growing size, so that the time per megabyte shows whether it grows in
// proportion to the file.
//
// For memory, run one start-up alone under /usr/bin/time -v:
//   bench_start_up_files --start-up FOLDER
// (FOLDER holds the address.log and hx_pagebot.ini to read; nothing is
// written there but the program's own files).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/FakeServices.h"
#include "testing/RecordingServices.h"
#include "ui/Form1.h"
#include "watch/Watcher.h"

namespace {

using namespace hx;
using namespace hx::testing;
namespace fs = std::filesystem;

// No page ever arrives: the fake transfer answers only when told to.
struct Window : FakeServices {
    Watcher watcher{titles, transfer, messages, shell, files, clock, pump};
    Form1 form{watcher};
};

bool StartUpIn(const fs::path& folder) {
    Window w;
    const bool started = w.watcher.StartUp({[] { return true; }, [folder] { return folder; }});
    QApplication::processEvents();
    return started;
}

// `bytes` of `line` repeated, after `head`.
void WriteRepeated(const fs::path& path, const std::string& head, const std::string& line,
                   std::size_t bytes) {
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    for (std::size_t written = 0; written < bytes; written += block.size())
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
}

enum Kind { SettingsBlankLines, SettingsEntries, ListAddresses, ListBlankLines };

void Prepare(const fs::path& folder, Kind kind, std::size_t bytes) {
    const fs::path list = folder / "address.log";
    const fs::path settings = folder / "hx_pagebot.ini";
    fs::remove(list);
    fs::remove(settings);
    switch (kind) {
        case SettingsBlankLines:
            WriteRepeated(list, "", "https://news.example.com/\r\n", 0);
            WriteRepeated(settings, "[Hx_pagebot]\r\n", "\r\n", bytes);
            break;
        case SettingsEntries:
            WriteRepeated(list, "", "https://news.example.com/\r\n", 0);
            WriteRepeated(settings, "[Hx_pagebot]\r\n", "k=v\r\n", bytes);
            break;
        case ListAddresses:
            WriteRepeated(list, "", "https://news.example.com/articles/2024/05/24/\r\n", bytes);
            break;
        case ListBlankLines:
            WriteRepeated(list, "", "\r\n", bytes);
            break;
    }
}

void BM_StartUp(benchmark::State& state, Kind kind) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    Prepare(folder, kind, bytes);
    for (auto _ : state) {
        if (!StartUpIn(folder)) state.SkipWithError("start-up refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_StartUp, settings_blank_lines, SettingsBlankLines)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, settings_k_v_lines, SettingsEntries)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, list_of_addresses, ListAddresses)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, list_of_blank_lines, ListBlankLines)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--start-up") {
        return StartUpIn(fs::path(argv[2])) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
