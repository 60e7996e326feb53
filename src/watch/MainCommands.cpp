#include "watch/MainCommands.h"

#include <QDate>

#include "core/UpdateRecord.h"
#include "fetch/FetchContext.h"
#include "fetch/FetchControl.h"
#include "ticker/RememberedWindow.h"
#include "ui/WatchState.h"

namespace hx {
namespace {

QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

void ChooseAddress(FetchContext& ctx) {
    ctx.state.SetCurrentAddress(ctx.state.AddressBoxText());
    RestoreRememberedTitle(ctx.state, ctx.titles);
    StartFetch(ctx);
}

void OpenInBrowser(const WatchState& state, ShellOpener& shell) {
    shell.ShellOpen(QStringLiteral("open"), state.AddressBoxText());
}

void ShowUpdateLog(const WatchState& state, ShellOpener& shell, const Clock& clock) {
    const QDate today = clock.Today();
    const CalendarDate date{today.year(), today.month(), today.day()};
    shell.ShellOpen(QStringLiteral("Open"), PathText(UpdateLogPath(state.AppDir(), date)));
}

void OpenLog(const WatchState& state, FileOpenDialog& dialog, ShellOpener& shell) {
    const QString name = dialog.ShowOpen(PathText(state.AppDir()), kLogFileFilter);
    if (name.isEmpty()) return;
    shell.ShellOpen(QStringLiteral("Open"), name);
}

void ShowHelp(ShellOpener& shell) { shell.ShellOpen(QStringLiteral("Open"), kHelpFileName); }

}  // namespace hx
