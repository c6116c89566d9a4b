// The window's side of a replay: "Fichier…" in the port list asks for logs,
// "Ouvrir" plays them through the window's hand-over like any link, the
// transport bar under the chart steers them, and the chart's X
// synchronisation steps by the recorded times rather than the wall clock's.

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>

#include "app/main_window.h"
#include "chart/oscope_ctrl.h"
#include "link/failure_text.h"
#include "link/port_combo.h"
#include "link/port_list.h"
#include "replay/replay_source.h"
#include "replay/transport_bar.h"
#include "ui/alerts.h"
#include "ui/log_categories.h"

namespace varno::app {

namespace {

// The transport bar's height, in pixels.
constexpr int kTransportBarHeight = 30;
// At most this many empty steps for one recorded gap: the chart keeps no more.
constexpr std::int64_t kMostGapSteps = 4096;

QString fileName(const std::string& path)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName();
}

}  // namespace

replay::ReplaySource* CVARNODlg::replaySource() const
{
    return dynamic_cast<replay::ReplaySource*>(source.get());
}

bool CVARNODlg::askReplayFiles()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Journaux à rejouer"), QFile::decodeName(QByteArray::fromStdString(workingDirectory)),
        QStringLiteral("Journaux VARNO (*.csv);;Tous les fichiers (*)"));
    if (chosen.isEmpty())
        return false;
    replayFiles.clear();
    QStringList names;
    for (const QString& path : chosen) {
        replayFiles.push_back(QFile::encodeName(path).toStdString());
        names << QFileInfo(path).fileName();
    }
    portCombo->setToolTip(names.join(QLatin1Char('\n')));
    return true;
}

void CVARNODlg::OpenReplay()
{
    if (replayFiles.empty() && !askReplayFiles()) {
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        return;
    }
    auto opening = std::make_unique<replay::ReplaySource>(replayFiles, replayStartSpeed);
    if (const auto failure = openSource(std::move(opening))) {
        qCInfo(ui::lcLink).noquote() << "replay not opened:" << QString::fromStdString(failure->cause);
        ui::alert(this, QString::fromUtf8(link::withCause("Impossible de lire le journal.", failure->cause)));
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        return;
    }
    replay::ReplaySource* played = replaySource();
    qCInfo(ui::lcLink).noquote() << "replaying" << QString::fromStdString(played->describe());
    xSyncRecordedMs = -1;
    linkOpen = 1;  // the click has pressed the button already
    std::string shown = fileName(replayFiles.front()).toStdString();
    if (replayFiles.size() > 1)
        shown += " (+" + std::to_string(replayFiles.size() - 1) + ")";
    showReplayStarted(shown);
    transportBar->setSource(played, clock);
    showTransportBar(true);
}

void CVARNODlg::startReplay(const std::vector<std::string>& files, int speed)
{
    replayFiles = files;
    replayStartSpeed = speed;
    const int index = portCombo->findText(
        QString::fromUtf8(link::kReplayItem.data(), static_cast<qsizetype>(link::kReplayItem.size())));
    if (index >= 0)
        portCombo->setCurrentIndex(index);
    OnPortTextChanged();
    portCombo->showTextStart();
    button(idc::Open)->click();
}

void CVARNODlg::showTransportBar(bool shown)
{
    if (transportBar == nullptr)
        return;
    if (!shown)
        transportBar->setSource(nullptr, clock);
    if (transportBar->isVisible() == shown && transportBar->isVisibleTo(this) == shown)
        return;
    transportBar->setVisible(shown);
    layOutForSize();
}

void CVARNODlg::stepXSyncToRecordedTime()
{
    if (xSyncOn != 1) {
        xSyncRecordedMs = -1;
        return;
    }
    const std::int64_t at = frameArrivalTime.seconds * 1000 + frameArrivalTime.milliseconds;
    // Live, the timer gives an empty step for every whole period without a
    // decoded frame; here the periods are counted between recorded times, so
    // that pauses and speeds change nothing on the chart.
    if (xSyncRecordedMs >= 0 && at > xSyncRecordedMs && xSyncPeriodMs > 0) {
        const std::int64_t steps = std::min((at - xSyncRecordedMs) / xSyncPeriodMs, kMostGapSteps);
        for (std::int64_t i = 0; i < steps; ++i)
            chart->AddGap(static_cast<double>(std::int64_t{plotMin} - 50));
    }
    xSyncRecordedMs = at;
}

}  // namespace varno::app
