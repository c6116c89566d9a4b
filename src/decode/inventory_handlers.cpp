// The main window's handlers of the tag inventory: its window, the filter
// set from one of its rows, its export and its reset. The frames feed it in
// decode/frame_handlers.cpp.

#include <QFile>
#include <QFileDialog>

#include "app/main_window.h"
#include "decode/inventory_window.h"
#include "decode/tag_filter_rules.h"
#include "log/inventory_csv.h"
#include "ui/alerts.h"
#include "ui/log_categories.h"

namespace varno::app {

void CVARNODlg::OnInventoryWindow()
{
    if (inventoryWindow == nullptr) {
        inventoryWindow = std::make_unique<decode::InventoryWindow>(inventory, *clock, this);
        inventoryWindow->model()->setLegend(&legendIds, &legendColours);
        inventoryWindow->tagChosen = [this](const std::string& tagId) { OnInventoryTagChosen(tagId); };
        inventoryWindow->exportAsked = [this] { OnExportInventory(); };
        inventoryWindow->resetAsked = [this] { OnResetInventory(); };
    }
    inventoryWindow->show();
    inventoryWindow->raise();
    inventoryWindow->activateWindow();
}

void CVARNODlg::OnInventoryTagChosen(const std::string& tagId)
{
    // The bounds the operator would get by typing the identifier into "Lo"
    // and "Hi": six digits, upper case; both at once, so that neither is
    // refused for crossing the other's old value.
    const decode::LeftBound low = decode::normaliseLeftBound(tagId, decode::kLowBound, 0xFFFFFFFF);
    if (low.rejected) {
        // Noise made it an identifier no filter can name.
        ui::alert(this, QString::fromUtf8("Valeur de l'identifiant interdite. Rentrez une valeur héxadecimal."));
        return;
    }
    const decode::LeftBound high = decode::normaliseLeftBound(tagId, decode::kHighBound, low.value);
    UpdateData(true);
    filterLowText = low.text;
    filterLow = low.value;
    filterHighText = high.text;
    filterHigh = high.value;
    filterOn = 1;  // from the next frame on, as when "Activer" is ticked
    UpdateData(false);
}

std::string CVARNODlg::inventoryExportPath() const
{
    return workingDirectory + "/VARNO_tags_" + log::formatLocalTime(*clock, clock->nowSeconds(), "%d%m%Y_%Hh%Mm%S") +
           ".csv";
}

void CVARNODlg::OnExportInventory()
{
    const QString path = askInventoryPath(QFile::decodeName(QByteArray::fromStdString(inventoryExportPath())));
    if (!path.isEmpty())
        ExportInventory(path);
}

QString CVARNODlg::askInventoryPath(const QString& suggested)
{
    QWidget* owner = inventoryWindow != nullptr ? static_cast<QWidget*>(inventoryWindow.get()) : this;
    QFileDialog dialog(owner, QString::fromUtf8("Exporter l'inventaire"), suggested,
                       QString::fromUtf8("Fichiers CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool CVARNODlg::ExportInventory(const QString& path)
{
    const std::string file = QFile::encodeName(path).toStdString();
    const auto failure = log::writeFileAtomically(file, log::inventoryCsv(*clock, inventory));
    if (!failure)
        return true;
    qCInfo(ui::lcLog).noquote() << "cannot export the inventory:" << QString::fromStdString(*failure);
    QWidget* owner = inventoryWindow != nullptr ? static_cast<QWidget*>(inventoryWindow.get()) : this;
    ui::alert(owner, QString::fromStdString(*failure));
    return false;
}

void CVARNODlg::OnResetInventory()
{
    inventory.clear();
    if (inventoryWindow != nullptr)
        inventoryWindow->refresh();
}

}  // namespace varno::app
