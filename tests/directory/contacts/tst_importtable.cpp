// The import window against a real server: loading tables from a file, the
// clipboard and drops, giving columns their roles through the real menu, and
// importing the rows into the directory.

#include "connect/TfrmConnect.h"
#include "directory/contacts/TfrmImportTable.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "support/ModalSteps.h"
#include "support/OutsideDrop.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using ContactImport::Role;

namespace {

// Empties items and branches, then adds two branches and the administrator as record 1 with
// isadmin 1 in branch 10. init() runs it before each test, so every test starts from this state.
const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM items; DELETE FROM branches;
INSERT INTO branches (rec_no, parent, title) VALUES (10, 0, 'Бухгалтерия'), (20, 0, 'Склад');
INSERT INTO items (rec_no, kind, title, branch, isadmin, pid) VALUES
  (1, 1, 'Администратор', 10, 1, MD5('1pw'));
)SQL";

} // namespace

// The database and the windows are made once for the whole case. Each test is isolated by
// re-seeding in init() and by deleting the import windows in cleanup().
class tst_ImportTable : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    // The directory's items besides the administrator, one line each, by title.
    QStringList items() const
    {
        // Reads over the admin connection, skips record 1 and sorts by title, so insertion order
        // does not matter. Each line joins the seven fields with '|', and empty fields stay empty.
        db::Connection connection(m_db->admin());
        db::Query q(connection);
        q.setSQL(QStringLiteral("SELECT kind, branch, title, info1, info2, email, fqn FROM items "
                                "WHERE rec_no <> 1 ORDER BY title"));
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList fields;
            for (int i = 0; i < q.fieldCount(); ++i)
                fields << q.field(i).asString();
            out << fields.join(u'|');
        }
        return out;
    }

    // A new import window, opened by the main window's command.
    static TfrmImportTable *openImport()
    {
        // Remembers the windows that exist before the command, so only a window the command
        // created is returned. Returns nullptr when no new window appears or none is shown in
        // time.
        const QList<TfrmImportTable *> before = importWindows();
        frmStart->RunAction(frmStart->actImportList);
        for (TfrmImportTable *w : importWindows()) {
            if (!before.contains(w) && QTest::qWaitForWindowExposed(w))
                return w;
        }
        return nullptr;
    }

    static QList<TfrmImportTable *> importWindows()
    {
        return frmStart->findChildren<TfrmImportTable *>();
    }

    static QStringList row(const QTableWidget *grid, int r)
    {
        QStringList cells;
        for (int col = 0; col < grid->columnCount(); ++col) {
            const QTableWidgetItem *cell = grid->item(r, col);
            // A missing cell reads as empty text, so a short row compares against "" in the
            // columns it does not fill.
            cells << (cell ? cell->text() : QString());
        }
        return cells;
    }

    static QStringList headers(const QTableWidget *grid)
    {
        QStringList out;
        for (int col = 0; col < grid->columnCount(); ++col)
            out << grid->horizontalHeaderItem(col)->text();
        return out;
    }

    // A right click on a cell of column `col`, then a click on the entry
    // `caption` of the menu that opens.
    static void giveRole(TfrmImportTable *w, int col, const QString &caption)
    {
        QTableWidget *grid = w->myGrid;
        // Aims at row 0 of the column, so giveRole needs at least one loaded row.
        const QPoint at = grid->visualRect(grid->model()->index(0, col)).center();
        // The context-menu event is sent straight to the viewport instead of simulating a right
        // click.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &event);
        QVERIFY(QTest::qWaitForWindowExposed(w->pmCol));
        QAction *entry = nullptr;
        // If several actions share the caption, the last one is taken.
        for (QAction *a : w->pmCol->actions()) {
            if (a->text() == caption)
                entry = a;
        }
        QVERIFY(entry);
        QTest::mouseClick(w->pmCol, Qt::LeftButton, {}, w->pmCol->actionGeometry(entry).center());
        // Waits for the menu to close before the caller reads roles or headers.
        QTRY_VERIFY(!w->pmCol->isVisible());
    }

    // The texts of the main window's open messages, each answered with its button.
    static QStringList answerRefusals()
    {
        QStringList told;
        // Hidden boxes are skipped. Each visible box is closed with its Ok button, so it is not
        // counted again later.
        for (QMessageBox *box : frmStart->findChildren<QMessageBox *>()) {
            if (!box->isVisible())
                continue;
            told << box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
        return told;
    }

    static void drop(QWidget *target, const QMimeData &data)
    {
        // Both are required: the grid must accept the drag when it enters and must take the drop.
        const OutsideDrop outcome = OutsideDrop::of(target, data);
        QVERIFY(outcome.entered);
        QVERIFY(outcome.dropped);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void init()
    {
        QVERIFY(m_db->exec(QString::fromUtf8(kSeed)));
        frmConnect->SetTemplate(m_db->client());
        // Login as the seeded administrator: record 1, admin rights, branch 10.
        TestWindows::assumeLogin({.id = 1,
                                  .pid = TfrmConnect::GetPID(1, QStringLiteral("pw")),
                                  .isAdmin = true,
                                  .branch = 10});
        // Titles matching the seeded branches, used to resolve the "Структура" cells during
        // import.
        frmStart->branches_list = NameValueList({"10=Бухгалтерия", "20=Склад"});
    }

    void cleanup()
    {
        // Background tasks are waited for before the import windows are deleted.
        TestWindows::waitForTasks();
        qDeleteAll(importWindows());
    }

    void cleanupTestCase()
    {
        TestWindows::destroy();
        m_db.reset();
    }

    void loadFromFileThroughTheDialog()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Импорт"));
        QCOMPARE(w->size(), QSize(954, 561));
        QCOMPARE(w->Button1->text(), QStringLiteral("Загрузить из файла"));
        QCOMPARE(w->btnPaste->text(), QStringLiteral("Вставить из буфера обмена"));
        QCOMPARE(w->btnImport->text(), QStringLiteral("Выполнить импорт"));
        // The file starts with the UTF-8 byte-order mark. Its second row quotes one field
        // containing ';' and one containing doubled marks.
        const QString path = m_windows->writeFile(
            QStringLiteral("Сотрудники.csv"),
            QByteArray("\xEF\xBB\xBF") + QStringLiteral("Иванов Иван;бухгалтер;101\n"
                                                        "\"Петров; Пётр\";\"ООО \"\"Склад\"\"\"\n")
                                             .toUtf8());
        QStringList filters;
        QString proposed;
        whenModal<QFileDialog>([&](QFileDialog *dialog) {
            filters = dialog->nameFilters();
            proposed = dialog->selectedFiles().value(0);
            chooseFile(dialog, path, QDialogButtonBox::Open);
        });
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(filters, QStringList{QStringLiteral("Таблица (*.csv *.CSV)")});
        QVERIFY(proposed.endsWith(QStringLiteral("/Контакты.csv")));
        QTableWidget *grid = w->myGrid;
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->columnCount(), 3);
        // Until a role is given, each header shows its column number counted from 1.
        QCOMPARE(headers(grid), (QStringList{"1", "2", "3"}));
        QCOMPARE(row(grid, 0), (QStringList{"Иванов Иван", "бухгалтер", "101"}));
        // The second row has only two fields, so column 3 has no cell and row() reports it as
        // empty.
        QCOMPARE(row(grid, 1), (QStringList{"Петров; Пётр", "ООО \"Склад\"", ""}));
        QCOMPARE(grid->columnWidth(2), 180);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void rolesThroughTheColumnMenu()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QGuiApplication::clipboard()->setText(QStringLiteral("a\tb\tc\n"));
        // Ctrl+V pastes the clipboard into the grid, as btnPaste does.
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->myGrid->columnCount(), 3);
        // The menu, in its order.
        QStringList captions;
        for (QAction *a : w->pmCol->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"Наименование", "Слева информация", "Справа информация",
                                        "EMail", "Структура", "Тип", "FQN"}));
        // Every role starts unassigned, shown as -1.
        for (int role = 0; role < ContactImport::kRoleCount; ++role)
            QCOMPARE(w->Roles()[Role(role)], -1);

        giveRole(w, 1, QStringLiteral("Наименование"));
        QCOMPARE(w->Roles()[ContactImport::Title], 1);
        QCOMPARE(headers(w->myGrid), (QStringList{"1", "Наименование", "3"}));
        // Given to another column, the role moves; the old header stays.
        giveRole(w, 2, QStringLiteral("Наименование"));
        QCOMPARE(w->Roles()[ContactImport::Title], 2);
        QCOMPARE(headers(w->myGrid), (QStringList{"1", "Наименование", "Наименование"}));
        // A column may feed several roles; it shows the last one given.
        giveRole(w, 2, QStringLiteral("EMail"));
        QCOMPARE(w->Roles()[ContactImport::Title], 2);
        QCOMPARE(w->Roles()[ContactImport::EMail], 2);
        QCOMPARE(headers(w->myGrid), (QStringList{"1", "Наименование", "EMail"}));

        // Loading again and clearing keep columns, headers and roles.
        QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\nz"));
        QTest::mouseClick(w->btnPaste, Qt::LeftButton);
        QCOMPARE(w->myGrid->rowCount(), 3);
        QCOMPARE(row(w->myGrid, 2), (QStringList{"z", "", ""}));
        // Ctrl+X removes the rows but leaves columns, headers and roles as they were.
        QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(w->myGrid->rowCount(), 0);
        QCOMPARE(headers(w->myGrid), (QStringList{"1", "Наименование", "EMail"}));
        QCOMPARE(w->Roles()[ContactImport::EMail], 2);

        // Closing only hides the window.
        w->close();
        QVERIFY(!w->isVisible());
        // The window is still a child of the main window after closing, so the next import command
        // finds it as an old window.
        QCOMPARE(importWindows().size(), 1);
    }

    void drops()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QWidget *target = w->myGrid->viewport();
        // Both files are dropped at once. Afterwards the grid holds only the row of narrow.csv but
        // keeps the four columns of wide.csv, because loading replaces rows without removing
        // columns.
        const QString wide = m_windows->writeFile(QStringLiteral("wide.csv"), "1;2;3;4\n5;6;7;8\n");
        const QString narrow = m_windows->writeFile(QStringLiteral("narrow.csv"), "a,b\n");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(wide), QUrl::fromLocalFile(narrow)});
        drop(target, files);
        QCOMPARE(w->myGrid->rowCount(), 1);
        QCOMPARE(w->myGrid->columnCount(), 4);
        QCOMPARE(row(w->myGrid, 0), (QStringList{"a", "b", "", ""}));

        // A dropped text that names no file is the table itself, whatever the
        // clipboard holds.
        QGuiApplication::clipboard()->setText(QStringLiteral("из буфера"));
        QMimeData text;
        text.setText(QStringLiteral("Орлова Вера\tинженер\nСидоров\tмастер"));
        drop(target, text);
        QCOMPARE(w->myGrid->rowCount(), 2);
        QCOMPARE(row(w->myGrid, 1), (QStringList{"Сидоров", "мастер", "", ""}));
        // A dropped text that names a file loads the file.
        QMimeData name;
        name.setText(wide);
        drop(target, name);
        // The file's two rows replace the two rows of the dropped text.
        QCOMPARE(w->myGrid->rowCount(), 2);
        QCOMPARE(row(w->myGrid, 1), (QStringList{"5", "6", "7", "8"}));
    }

    // Files as users have them, dropped on the window: what a Russian Windows
    // spreadsheet saves (Windows-1251, no byte-order mark), and a stray opening
    // quotation mark that must not swallow the rows after it.
    void filesAsUsersHaveThem_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("Windows-1251")
            << QByteArray("\xA8\xEB\xEA\xE8\xED\xE0 \xC0\xEB\xB8\xED\xE0;\xE1\xF3\xF5\xE3\xE0"
                          "\xEB\xF2\xE5\xF0\r\n\xD9\xF3\xEA\xE8\xED \xDE\xF0\xE8\xE9;"
                          "\xE8\xED\xE6\xE5\xED\xE5\xF0\r\n")
            << QList<QStringList>{{"Ёлкина Алёна", "бухгалтер"}, {"Щукин Юрий", "инженер"}};
        // The same stray-mark text as in tst_ContactImport, this time going through the file drop.
        QTest::newRow("stray quotation mark")
            << QStringLiteral("\"Ромашка ООО;1;2\nИванов;3;4\nСидоров;5;6\nПетров \"Дом\";7;8\n")
                   .toUtf8()
            << QList<QStringList>{{"\"Ромашка ООО", "1", "2"},
                                  {"Иванов", "3", "4"},
                                  {"Сидоров", "5", "6"},
                                  {"Петров \"Дом\"", "7", "8"}};
    }
    void filesAsUsersHaveThem()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, rows);
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QMimeData file;
        file.setUrls(
            {QUrl::fromLocalFile(m_windows->writeFile(QStringLiteral("из Excel.csv"), bytes))});
        drop(w->myGrid->viewport(), file);
        QCOMPARE(w->myGrid->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(row(w->myGrid, r), rows[r]);
    }

    void importAddsOneItemPerRowWithATitle()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        // Five rows: a full one; a printer of kind 2; a kind given as a word with branch given as
        // record 20; an empty kind with an unknown branch title; and a title of only blanks. Each
        // line ends with ';', which adds no eighth column.
        QGuiApplication::clipboard()->setText(QStringLiteral(
            "1;Бухгалтерия;Анна Смирнова;Бухгалтер;101;anna@corp.ru;\\\\CORP\\anna;\n"
            "2;Склад;Принтер;2 этаж;;;;\n"
            "сотрудник;20;Борис Петров;Кладовщик;202;;;\n"
            ";Нет такого;Вера Орлова;;;;;\n"
            "3;Склад;  ;без названия;;;;\n"));
        QTest::mouseClick(w->btnPaste, Qt::LeftButton);
        QCOMPARE(w->myGrid->rowCount(), 5);
        const QStringList roles{
            "Тип",   "Структура", "Наименование", "Слева информация", "Справа информация",
            "EMail", "FQN"};
        for (int col = 0; col < roles.size(); ++col)
            giveRole(w, col, roles[col]);

        // An entry already in the list shows that the import clears the list to load it again.
        frmStart->AddListItem(1); // the list as it was before the import
        QTest::mouseClick(w->btnImport, Qt::LeftButton);
        // The rows are gone and the list is being loaded afresh.
        QCOMPARE(w->myGrid->rowCount(), 0);
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 0);
        QVERIFY(TestWindows::waitForTasks());

        // Вера Орлова gets kind 4 and branch 10, the login's branch, because her kind is empty and
        // "Нет такого" names no branch. The row whose title is only blanks is not added.
        QCOMPARE(items(), (QStringList{
                              "1|10|Анна Смирнова|Бухгалтер|101|anna@corp.ru|\\\\CORP\\anna",
                              "4|20|Борис Петров|Кладовщик|202||",
                              "4|10|Вера Орлова||||",
                              "2|20|Принтер|2 этаж|||",
                          }));
    }

    // The server refuses the import (the right was taken away since the window
    // opened): the user is told once, and the rows come back to the grid to be
    // imported again.
    void refusedRowsComeBack()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QGuiApplication::clipboard()->setText(
            QStringLiteral("Анна Смирнова;101\nБорис Петров;202\n"));
        QTest::mouseClick(w->btnPaste, Qt::LeftButton);
        giveRole(w, 0, QStringLiteral("Наименование"));
        // Rights are taken away in the database after the window opened, so only the server sees
        // the change at import time.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE items SET isadmin = 0 WHERE rec_no = 1;")));
        QTest::mouseClick(w->btnImport, Qt::LeftButton);
        QVERIFY(TestWindows::waitForTasks());
        // One message covers both refused rows.
        QCOMPARE(answerRefusals(), QStringList{QStringLiteral("Ошибка. Недостаточно прав")});
        QCOMPARE(items(), QStringList{});
        QStringList rows;
        for (int r = 0; r < w->myGrid->rowCount(); ++r)
            rows << row(w->myGrid, r).join(u'|');
        // Sorted, because refused rows need not come back in grid order.
        rows.sort();
        QCOMPARE(rows, (QStringList{"Анна Смирнова|101", "Борис Петров|202"}));
    }

    // Refusals come back while the pass still runs: the rows they bring back
    // wait for the pass to end, so one press sends each row once, and every
    // refused row is in the grid afterwards, once.
    void onePressSendsEachRowOnce()
    {
        QVERIFY(m_db->exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS fx_sent (ord INT AUTO_INCREMENT PRIMARY KEY, title TEXT);"
            "DELETE FROM fx_sent;")));
        // Makes each call of list_addedit also record its title in fx_sent, so the number of calls
        // can be counted even when the server refuses them.
        QVERIFY(
            m_db->wrapProcedure(QStringLiteral("list_addedit"),
                                QStringLiteral("INSERT INTO fx_sent (title) VALUES (p_title);")));
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QStringList titles;
        // Titles are zero-padded to three digits, "Контакт 001" to "Контакт 200", so the sorted
        // grid rows equal `titles` in order.
        for (int i = 1; i <= 200; ++i)
            titles << QStringLiteral("Контакт %1").arg(i, 3, 10, QLatin1Char('0'));
        QGuiApplication::clipboard()->setText(titles.join(u'\n'));
        QTest::mouseClick(w->btnPaste, Qt::LeftButton);
        QCOMPARE(w->myGrid->rowCount(), 200);
        giveRole(w, 0, QStringLiteral("Наименование"));
        QVERIFY(m_db->exec(QStringLiteral("UPDATE items SET isadmin = 0 WHERE rec_no = 1;")));

        QTest::mouseClick(w->btnImport, Qt::LeftButton);
        // A longer wait of 60000 ms, for 200 calls.
        QVERIFY(TestWindows::waitForTasks(60000));
        QCOMPARE(answerRefusals(), QStringList{QStringLiteral("Ошибка. Недостаточно прав")});

        // 200 calls with 200 distinct titles: no row was sent twice and none was left out.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM fx_sent")),
                 QStringLiteral("200"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT title) FROM fx_sent")),
                 QStringLiteral("200"));
        QCOMPARE(items(), QStringList{});
        QStringList back;
        for (int r = 0; r < w->myGrid->rowCount(); ++r)
            back << row(w->myGrid, r).join(u'|');
        back.sort();
        QCOMPARE(back, titles);
        // The import button is enabled again once the pass has ended.
        QVERIFY(w->btnImport->isEnabled());
    }

    void withoutATitleColumnNothingIsAdded()
    {
        TfrmImportTable *w = openImport();
        QVERIFY(w);
        QGuiApplication::clipboard()->setText(QStringLiteral("Анна\nБорис\n"));
        QTest::mouseClick(w->btnPaste, Qt::LeftButton);
        // Only an info role is given; no column has the Title role.
        giveRole(w, 0, QStringLiteral("Слева информация"));
        QTest::mouseClick(w->btnImport, Qt::LeftButton);
        // The rows are removed even though none of them can be imported.
        QCOMPARE(w->myGrid->rowCount(), 0);
        QVERIFY(TestWindows::waitForTasks());
        // Only the seeded administrator is left in items.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM items")), QStringLiteral("1"));
    }
};

QTEST_MAIN(tst_ImportTable)
#include "tst_importtable.moc"
