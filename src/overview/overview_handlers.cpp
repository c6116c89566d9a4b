// The window's way to the overview: its context menu opens the view of the
// log being written, or of logs the operator picks (a day's, a week's).

#include <QFileDialog>
#include <QMenu>

#include "app/main_window.h"
#include "overview/overview_view.h"

namespace varno::app {

void CVARNODlg::addOverviewActions(QMenu& menu)
{
    if (logFileOpen == 1 && !logFilePath.empty()) {
        menu.addAction(QStringLiteral("Vue d'ensemble du journal en cours"), this,
                       [this] { OnOverview({logFilePath}); });
    }
    menu.addAction(QString::fromUtf8("Vue d'ensemble…"), this, [this] {
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, QStringLiteral("Vue d'ensemble : journaux"), QFile::decodeName(QByteArray::fromStdString(workingDirectory)),
            QStringLiteral("Journaux VARNO (*.csv);;Tous les fichiers (*)"));
        std::vector<std::string> paths;
        for (const QString& path : chosen)
            paths.push_back(QFile::encodeName(path).toStdString());
        if (!paths.empty())
            OnOverview(paths);
    });
}

void CVARNODlg::OnOverview(const std::vector<std::string>& paths)
{
    // Not modal: frames go on being taken, shown and logged meanwhile.
    auto* dialog = new overview::OverviewDialog(paths, *clock, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}

}  // namespace varno::app
