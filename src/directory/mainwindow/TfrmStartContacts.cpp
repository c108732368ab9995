// Contacts into and out of the list: the import window, the export to a file or
// the clipboard, the copy of the selected entry, and the personal settings.

#include "directory/mainwindow/TfrmStart.h"

#include "directory/contacts/ContactExport.h"
#include "directory/contacts/TfrmImportTable.h"
#include "directory/items/TfrmUserSettings.h"
#include "directory/list/TMyList.h"
#include "platform/ShowMessage.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>

void TfrmStart::actImportListExecute()
{
    auto *window = new TfrmImportTable(this);
    window->show();
}

void TfrmStart::actUserSettingsExecute()
{
    TfrmUserSettings::Open(this);
}

void TfrmStart::actExportListExecute()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Таблица (*.csv *.CSV)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("Контакты.csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ExportList(dialog.selectedFiles().constFirst());
}

void TfrmStart::actExportToClipboardExecute()
{
    ExportList(QString());
}

void TfrmStart::ExportList(const QString &fileName)
{
    using namespace ContactExport;
    const QChar separator = fileName.isEmpty() ? kClipboardSeparator : kFileSeparator;
    const QString text = ExportText(ScrollBar->TopEntries(), branches_list, separator);
    if (fileName.isEmpty()) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
        return;
    }
    // Written whole or not at all: a failed export leaves an older file as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = FileBytes(text);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    const QString reason = file.errorString();
    AddLog(QStringLiteral("Экспорт контактов: ") + reason);
    ShowMessage(QStringLiteral("Ошибка. ") + reason, this);
}

void TfrmStart::actCopyToClipboardExecute()
{
    const TMyItem *entry = selected.data();
    if (!entry)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(ContactExport::CopyText(entry->title, entry->info1, entry->info2));
}
