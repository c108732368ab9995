/*
 * Runs the import window: a grid filled from a chosen file, the clipboard or a drop, whose columns
 * get roles from the pmCol menu, and whose rows btnImportClick sends to frmStart one by one.
 * Loading goes LoadTable, DecodeTableText, LoadText, then DetectSeparator and SplitTable, and it
 * only ever adds columns. miSetClick records a role's column in m_roles by matching the menu
 * action's text with RoleCaption. While a pass runs, m_importing disables the loading actions,
 * swallows drops and makes RestoreRow hold refused rows in m_refused until the pass has cleared
 * the grid.
 */
#include "directory/contacts/TfrmImportTable.h"

#include "directory/mainwindow/TfrmStart.h"
#include "platform/WidgetKit.h"
#include "ui_TfrmImportTable.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTableWidget>
#include <QUrl>

#include <utility>

using namespace ContactImport;

namespace {

// Width in pixels of each column LoadText adds.
constexpr int kColumnWidth = 180;
// How often an import moves the shown row on.
constexpr int kProgressMs = 40;

// The default AskFileName: only an existing file can be chosen, and a cancelled dialog or an empty
// selection gives an empty name.
QString askTableFile(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Таблица (*.csv *.CSV)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("Контакты.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

// CustomizeWindowHint with only the title and close hints leaves the window without minimise and
// maximise buttons.
TfrmImportTable::TfrmImportTable(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      AskFileName(askTableFile), ui(std::make_unique<Ui::TfrmImportTable>())
{
    ui->setupUi(this);
    // The generated widgets are copied to the public members so the rest of the class, and code
    // outside it, reach them by their form names.
    myGrid = ui->myGrid;
    Button1 = ui->Button1;
    btnPaste = ui->btnPaste;
    btnImport = ui->btnImport;
    pmCol = ui->pmCol;
    actLoadFromFile = ui->actLoadFromFile;
    actPasteFromClipboard = ui->actPasteFromClipboard;
    actClear = ui->actClear;
    // The window is locked at the size the form gives it after setupUi.
    setFixedSize(size());
    FormCreate();
}

TfrmImportTable::~TfrmImportTable() = default;

void TfrmImportTable::FormCreate()
{
    // The window's shortcuts work wherever the focus is inside it.
    addActions({actLoadFromFile, actPasteFromClipboard, actClear});
    // A tool button mirrors its default action, so disabling the actions in setImporting disables
    // these buttons too.
    Button1->setDefaultAction(actLoadFromFile);
    btnPaste->setDefaultAction(actPasteFromClipboard);
    connect(actLoadFromFile, &QAction::triggered, this, &TfrmImportTable::actLoadFromFileExecute);
    connect(actPasteFromClipboard, &QAction::triggered, this,
            &TfrmImportTable::actPasteFromClipboardExecute);
    connect(actClear, &QAction::triggered, this, &TfrmImportTable::actClearExecute);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImportTable::btnImportClick);
    // Every entry of the role menu goes to miSetClick, which tells the roles apart by the entry's
    // text.
    for (QAction *entry : pmCol->actions())
        connect(entry, &QAction::triggered, this, &TfrmImportTable::miSetClick);

    myGrid->setRowCount(0);
    myGrid->setColumnCount(0);
    // Dragging a header changes only the visual order; roles and the cells read for import use
    // logical column numbers, so a reordered column still feeds the same role.
    myGrid->horizontalHeader()->setSectionsMovable(true);
    myGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    myGrid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(myGrid, &QWidget::customContextMenuRequested, this,
            &TfrmImportTable::myGridContextMenu);
    connect(myGrid->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &TfrmImportTable::headerContextMenu);
    // Drops arrive at the viewport, not the table widget, so the viewport's events go through
    // eventFilter.
    myGrid->viewport()->setAcceptDrops(true);
    myGrid->viewport()->installEventFilter(this);
    m_roles = RoleColumns();
}

void TfrmImportTable::showEvent(QShowEvent *event)
{
    // Centred on the first show only; a later show keeps the place the user moved it to.
    if (!m_placed) {
        m_placed = true;
        WidgetKit::CentreWindow(this, nullptr);
    }
    QWidget::showEvent(event);
}

// ------------------------------------------------------------------ loading

void TfrmImportTable::LoadTable(const QString &fileName)
{
    // Rows go first, so a file that fails to open leaves an empty grid with its columns and
    // headers kept.
    myGrid->setRowCount(0);
    QString text;
    // An empty name, or one that is not a regular file, falls through to the clipboard.
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            // Without frmStart the failure is not logged anywhere.
            if (frmStart)
                frmStart->AddLog(QStringLiteral("Импорт: ") + file.errorString());
            return;
        }
        text = DecodeTableText(file.readAll());
    } else if (const QClipboard *clipboard = QGuiApplication::clipboard()) {
        text = clipboard->text();
    }
    LoadText(text);
}

void TfrmImportTable::LoadText(const QString &text)
{
    const QList<QStringList> rows = SplitTable(text, DetectSeparator(text));
    myGrid->setUpdatesEnabled(false);
    myGrid->setRowCount(0);
    // The column count never shrinks, so role captions and m_roles stay valid for the next table.
    // Example: with 5 columns, a table 3 wide keeps 5; a table 7 wide adds columns 6 and 7 headed
    // "6" and "7".
    int columns = myGrid->columnCount();
    for (const QStringList &fields : rows)
        columns = std::max(columns, int(fields.size()));
    for (int col = myGrid->columnCount(); col < columns; ++col) {
        myGrid->insertColumn(col);
        myGrid->setHorizontalHeaderItem(col, new QTableWidgetItem(QString::number(col + 1)));
        myGrid->setColumnWidth(col, kColumnWidth);
    }
    myGrid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &fields = rows.at(r);
        // A short row leaves its last cells without items; the import reads those as empty text.
        for (int col = 0; col < fields.size(); ++col) {
            auto *cell = new QTableWidgetItem(fields.at(col));
            cell->setTextAlignment(Qt::AlignCenter);
            myGrid->setItem(r, col, cell);
        }
    }
    myGrid->setUpdatesEnabled(true);
}

void TfrmImportTable::actLoadFromFileExecute()
{
    // An unset AskFileName counts as a cancelled dialog.
    const QString fileName = AskFileName ? AskFileName(this) : QString();
    if (!fileName.isEmpty())
        LoadTable(fileName);
}

void TfrmImportTable::actPasteFromClipboardExecute()
{
    LoadTable(QString());
}

void TfrmImportTable::actClearExecute()
{
    // Only the rows go; columns, headers and roles stay.
    myGrid->setRowCount(0);
}

void TfrmImportTable::myGridDragDrop(const QMimeData *data)
{
    if (!data)
        return;
    QStringList files;
    // Only local files are taken; other URLs are ignored.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    // Each file replaces the rows of the one before, so after several files the grid holds the
    // last file's table.
    if (!files.isEmpty()) {
        for (const QString &file : std::as_const(files))
            LoadTable(file);
    } else if (data->hasText()) {
        const QString text = data->text();
        // A dropped path, as text, is loaded as that file.
        if (QFileInfo(text).isFile())
            LoadTable(text);
        else
            LoadText(text);
    }
}

bool TfrmImportTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == myGrid->viewport()) {
        switch (event->type()) {
        // Every drag over the grid is accepted as a copy, whatever it carries; what it holds is
        // judged only on the drop.
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The drop is taken but nothing is loaded: replacing the rows would pull them from
            // under the pass reading the grid.
            if (m_importing)
                return true;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            myGridDragDrop(drop->mimeData());
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ roles

void TfrmImportTable::myGridContextMenu(const QPoint &viewportPos)
{
    // A right click makes the cell under the pointer current, so the role goes
    // to the column the user pointed at.
    const QModelIndex index = myGrid->indexAt(viewportPos);
    // A click outside any cell keeps the current cell as it was.
    if (index.isValid())
        myGrid->setCurrentCell(index.row(), index.column());
    pmCol->popup(myGrid->viewport()->mapToGlobal(viewportPos));
}

void TfrmImportTable::headerContextMenu(const QPoint &pos)
{
    QHeaderView *header = myGrid->horizontalHeader();
    // logicalIndexAt gives the logical column, or -1 off the sections; with no current row the
    // cell goes to row 0.
    const int col = header->logicalIndexAt(pos);
    if (col >= 0)
        myGrid->setCurrentCell(std::max(myGrid->currentRow(), 0), col);
    pmCol->popup(header->mapToGlobal(pos));
}

void TfrmImportTable::miSetClick()
{
    auto *entry = qobject_cast<QAction *>(sender());
    const int col = myGrid->currentColumn();
    // With no current column, for example on an empty grid, the menu choice does nothing.
    if (!entry || col < 0)
        return;
    const QString caption = entry->text();
    if (QTableWidgetItem *header = myGrid->horizontalHeaderItem(col))
        header->setText(caption);
    else
        myGrid->setHorizontalHeaderItem(col, new QTableWidgetItem(caption));
    // assign replaces the role's previous column. An entry whose text matches no caption only
    // renames the header.
    for (int role = 0; role < kRoleCount; ++role) {
        if (RoleCaption(Role(role)) == caption)
            m_roles.assign(Role(role), col);
    }
}

// ------------------------------------------------------------------ importing

void TfrmImportTable::setImporting(bool on)
{
    // The flag also makes eventFilter ignore drops and RestoreRow defer.
    m_importing = on;
    for (QAction *action : {actLoadFromFile, actPasteFromClipboard, actClear})
        action->setEnabled(!on);
    // btnImportClick checks m_importing as well, because processEvents during a pass could deliver
    // another click.
    btnImport->setEnabled(!on);
}

void TfrmImportTable::RestoreRow(const QStringList &cells)
{
    // The pass reads the grid row by row: a row put back now would be sent again.
    if (m_importing) {
        m_refused.append(cells);
        return;
    }
    // The row goes at the end; cells beyond the grid's columns are dropped.
    const int r = myGrid->rowCount();
    myGrid->insertRow(r);
    for (int col = 0; col < cells.size() && col < myGrid->columnCount(); ++col)
        myGrid->setItem(r, col, new QTableWidgetItem(cells[col]));
}

void TfrmImportTable::btnImportClick()
{
    // Without frmStart there is nowhere to send the items.
    if (m_importing || !frmStart)
        return;
    // processEvents may delete the window; the guard tells the loop to stop before it touches
    // members.
    QPointer<TfrmImportTable> self(this);
    setImporting(true);
    // With no current column the progress is shown in column 0.
    const int progressColumn = std::max(myGrid->currentColumn(), 0);
    // The row being imported is shown while the events are let through, so the
    // window keeps painting and the finished calls hand their results over. The
    // shown row moves a few dozen times a second, not once per row: painting the
    // grid for every row would make the painting, not the server, set the pace.
    QElapsedTimer sinceShown;
    // The count is taken once; it stays right because RestoreRow adds no rows while m_importing is
    // set.
    const int rows = myGrid->rowCount();
    for (int r = 0; r < rows; ++r) {
        const bool last = r + 1 == rows;
        // The shown row moves on the first row, the last, and whenever 40 ms have passed: 1000
        // rows at 1 ms each move it about 25 times plus those two.
        if (progressColumn < myGrid->columnCount() &&
            (!sinceShown.isValid() || last || sinceShown.elapsed() >= kProgressMs)) {
            sinceShown.start();
            myGrid->setCurrentCell(r, progressColumn);
            if (QTableWidgetItem *cell = myGrid->item(r, progressColumn))
                myGrid->scrollToItem(cell);
        }
        // Finished ItemAppend calls deliver their results here, and a refusal reaches RestoreRow,
        // which only queues it.
        QCoreApplication::processEvents();
        if (!self || !frmStart)
            return;
        // Cells are read by logical column; a cell without an item reads as empty text.
        QStringList cells;
        for (int col = 0; col < myGrid->columnCount(); ++col) {
            const QTableWidgetItem *cell = myGrid->item(r, col);
            cells << (cell ? cell->text() : QString());
        }
        // The current branch is the fallback for a row with no usable branch.
        const auto item = ItemOfRow(cells, m_roles, frmStart->branch_id, frmStart->branches_list);
        // A row the server refuses comes back to the grid, so what the user
        // loaded is not lost with the refusal.
        if (item)
            frmStart->ItemAppend(item->kind, item->branch, 0, item->title, item->info1, item->info2,
                                 item->email, item->fqn, [self, cells](bool taken) {
                                     // A refusal that arrives after the window is gone is dropped.
                                     if (!taken && self)
                                         self->RestoreRow(cells);
                                 });
    }
    // The grid is cleared and the flag lowered before the refused rows are replayed; with the flag
    // still set, RestoreRow would queue them again. std::exchange empties m_refused before the
    // replay.
    myGrid->setRowCount(0);
    setImporting(false);
    for (const QStringList &cells : std::exchange(m_refused, {}))
        RestoreRow(cells);
    // The list is refreshed once, after the whole pass.
    frmStart->RunAction(frmStart->actListUpdate);
}
