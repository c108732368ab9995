#pragma once

#include "directory/contacts/ContactImport.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMimeData;
class QPushButton;
class QTableWidget;
class QToolButton;
namespace Ui {
class TfrmImportTable;
}

// The import window: a table of contacts loaded from a file, the clipboard or a
// drop, whose columns the user gives item fields to, and which becomes one
// directory item per row with a title. Closing it only hides it.
class TfrmImportTable : public QWidget {
    Q_OBJECT

public:
    explicit TfrmImportTable(QWidget *owner);
    ~TfrmImportTable() override;

    // ---- components (the form's)
    QTableWidget *myGrid = nullptr;
    QToolButton *Button1 = nullptr;
    QToolButton *btnPaste = nullptr;
    QPushButton *btnImport = nullptr;
    QMenu *pmCol = nullptr;
    QAction *actLoadFromFile = nullptr;
    QAction *actPasteFromClipboard = nullptr;
    QAction *actClear = nullptr;

    // The column each item field is read from; -1 while none is given.
    const ContactImport::RoleColumns &Roles() const { return m_roles; }

    // Replaces the rows by the table of a file, or of the clipboard when the
    // name is empty or names no file. Columns, headers and roles stay.
    void LoadTable(const QString &fileName);
    // Replaces the rows by the table in `text`.
    void LoadText(const QString &text);
    // A drop: every dropped file in turn, else a dropped text that names a file,
    // else the dropped text as the table itself.
    void myGridDragDrop(const QMimeData *data);

    // The open-file dialog's answer; tests replace it. Empty: cancelled.
    std::function<QString(QWidget *parent)> AskFileName;

public Q_SLOTS:
    void actLoadFromFileExecute();
    void actPasteFromClipboardExecute();
    void actClearExecute();
    void miSetClick();
    void btnImportClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void myGridContextMenu(const QPoint &viewportPos);
    void headerContextMenu(const QPoint &pos);
    void setImporting(bool on);
    // Puts a row whose item the server refused back at the end of the grid, or,
    // while a pass runs, keeps it until the pass has ended.
    void RestoreRow(const QStringList &cells);

    std::unique_ptr<Ui::TfrmImportTable> ui;
    ContactImport::RoleColumns m_roles;
    bool m_placed = false;
    bool m_importing = false;
    // Rows refused while the pass that sent them still runs.
    QList<QStringList> m_refused;
};
