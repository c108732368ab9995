// The main window's export of the list to a file and to the clipboard, and the
// copy of one entry, driven through the real dialog, shortcut and menu.

#include "connect/TfrmConnect.h"
#include "directory/contacts/TfrmImportTable.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/Keyboard.h"
#include "support/ListEntries.h"
#include "support/MessageBoxes.h"
#include "support/ModalSteps.h"
#include "support/OutsideDrop.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

// init() builds fresh windows with a fixed list of entries before each test, and cleanup()
// destroys them, so no test sees another test's list.
class tst_ExportList : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    // Adds an entry to the main window's list, nested under `container` when one is given. It sets
    // the fields the export writes; e-mail and fqn are left for the caller to set.
    static TMyItem *item(int rec_no, int kind, int branch, const QString &title,
                         const QString &info1 = {}, const QString &info2 = {},
                         TMyItem *container = nullptr)
    {
        TMyItem *e = frmStart->AddListItem(rec_no, container);
        e->kind = kind;
        e->branch = branch;
        e->title = title;
        e->info1 = info1;
        e->info2 = info2;
        return e;
    }

    // Answers the save dialog that opens next with `path`; keeps what it proposed.
    static void answerSaveDialog(const QString &path, QStringList &filters, QString &proposed)
    {
        // Each test calls this before RunAction, so the handler is ready when the modal save
        // dialog opens; otherwise RunAction would wait for an answer that never comes.
        whenModal<QFileDialog>([&filters, &proposed, path](QFileDialog *dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            filters = dialog->nameFilters();
            // Before any choice is made, the first selected file is the name the dialog proposes.
            proposed = dialog->selectedFiles().value(0);
            chooseFile(dialog, path, QDialogButtonBox::Save);
        });
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // A file that is missing or cannot be read gives a marker text that no expected content
        // matches, so the comparison fails with a readable value.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
        // Only branches 1 and 2 have titles. The entry in branch 99 therefore exports an empty
        // branch column.
        frmStart->branches_list = NameValueList({"1=Бухгалтерия", "2=Склад"});
        // A usable connection from the start: no connection dialog takes the focus.
        frmStart->Settings.setValue(QStringLiteral("server.ip"), QStringLiteral("db.example"));
        frmStart->Settings.setValue(QStringLiteral("server.db"), QStringLiteral("velmo"));
        frmStart->resize(600, 500);
        frmStart->show();
        frmConnect->TimerStart->stop(); // no start-up chain against that server
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        // Showing the window takes the settings file's server (none here).
        db::ConnectionSettings s;
        s.server = QStringLiteral("db.example");
        s.database = QStringLiteral("velmo");
        frmConnect->SetTemplate(s);
        // A header, entries in the order the list got them, one nested, one hidden.
        frmStart->AddBranchHeader(1, QStringLiteral("Бухгалтерия"));
        // Anna's info1 has blanks on both sides to check that the export keeps them. Her nested
        // phone, record 9, and the hidden record 7 are left out of every export checked below.
        TMyItem *anna = item(5, 1, 1, QStringLiteral("Анна Смирнова"),
                             QStringLiteral(" Бухгалтер "), QStringLiteral("101"));
        anna->email = QStringLiteral("anna@corp.ru");
        item(9, 2, 1, QStringLiteral("Телефон Анны"), QString(), QString(), anna);
        item(6, 2, 2, QStringLiteral("Принтер; 2 этаж"));
        item(7, 1, 1, QStringLiteral("Скрытый"))->SetVisible(false);
        item(8, 3, 99, QStringLiteral("Без отдела"));
    }

    // The start timer is stopped before the windows are destroyed, so it cannot fire during
    // teardown.
    void cleanup()
    {
        frmStart->TimerStart->stop();
        TestWindows::destroy();
    }

    void exportToAFileThroughTheDialog()
    {
        const QString path = m_windows->documents().filePath(QStringLiteral("out.csv"));
        QStringList filters;
        QString proposed;
        answerSaveDialog(path, filters, proposed);
        // Triggers the export action as its menu entry would; the save dialog is answered by the
        // handler set up just above.
        frmStart->RunAction(frmStart->actExportList);
        QCOMPARE(filters, QStringList{QStringLiteral("Таблица (*.csv *.CSV)")});
        // Only the end of the path is checked, since the folder in front depends on the test
        // environment.
        QVERIFY(proposed.endsWith(QStringLiteral("/Контакты.csv")));
        // The file starts with the UTF-8 byte-order mark and has no header line. Each entry writes
        // kind, branch title, title, info1, info2, e-mail and fqn, each followed by ';'. The
        // printer's title is quoted because it contains ';'.
        QCOMPARE(readFile(path), QByteArray("\xEF\xBB\xBF"
                                            "1;Бухгалтерия;Анна Смирнова; Бухгалтер ;101;"
                                            "anna@corp.ru;;\n"
                                            "2;Склад;\"Принтер; 2 этаж\";;;;;\n"
                                            "3;;Без отдела;;;;;\n"));
    }

    // What the export writes, the import window reads back into the same fields:
    // commas (as many as the separators written), semicolons, quotation marks,
    // TABs and line breaks.
    void exportedFileReadsBackInTheImportWindow()
    {
        // Removes the entries made in init(), so only the two entries below are exported.
        frmStart->ScrollBar->Clear();
        TMyItem *first = item(20, 4, 1, QStringLiteral("Иванов, Иван, Ильич"),
                              QStringLiteral("г. Москва, ул. Ленина, 1"), QStringLiteral("к. 1,2"));
        first->email = QStringLiteral("a,b@corp.ru");
        first->fqn = QStringLiteral("\\\\D\\x,y");
        // This title holds quotation marks, ';' and ','. Info1 holds a line break and info2 a TAB.
        // The e-mail begins with a mark, so the field has to be quoted for the mark to survive the
        // round trip.
        TMyItem *second = item(21, 1, 2, QStringLiteral("\"Ромашка\", ООО; склад, цех"),
                               QStringLiteral("строка 1,\nстрока 2"), QStringLiteral("a\tb, c"));
        second->email = QStringLiteral("\",");
        second->fqn = QStringLiteral(",,,");
        const QString path = m_windows->documents().filePath(QStringLiteral("туда и обратно.csv"));
        QStringList filters;
        QString proposed;
        answerSaveDialog(path, filters, proposed);
        frmStart->RunAction(frmStart->actExportList);
        QVERIFY(QFile::exists(path));

        // The import is run as an administrator.
        frmStart->auth_isadmin = true;
        frmStart->RunAction(frmStart->actImportList);
        auto *import = frmStart->findChild<TfrmImportTable *>();
        QVERIFY(import);
        // The exported file is dropped onto the grid from outside instead of being chosen in a
        // dialog.
        QVERIFY(OutsideDrop::ofFiles(import->myGrid->viewport(), {path}).dropped);

        QTableWidget *table = import->myGrid;
        QCOMPARE(table->rowCount(), 2);
        // Seven columns, because the separator written after the last field adds no eighth one
        // when read back.
        QCOMPARE(table->columnCount(), 7);
        const QList<TMyItem *> entries{first, second};
        for (int r = 0; r < 2; ++r) {
            const TMyItem *e = entries[r];
            // The branch column holds the branch title from branches_list, not the number, so the
            // expected cell looks the title up.
            const QStringList expected{QString::number(e->kind),
                                       frmStart->branches_list.value(QString::number(e->branch)),
                                       e->title,
                                       e->info1,
                                       e->info2,
                                       e->email,
                                       e->fqn};
            for (int col = 0; col < 7; ++col)
                QCOMPARE(table->item(r, col)->text(), expected[col]);
        }
    }

    void aFileThatCannotBeWrittenIsReported()
    {
        const QString path =
            m_windows->documents().filePath(QStringLiteral("нет такой папки/Контакты.csv"));
        MessageBoxes boxes;
        // Called directly with a path inside a folder that does not exist, without going through
        // the dialog.
        frmStart->ExportList(path);
        // MessageBoxes records the texts of the boxes shown, and exactly one error box is
        // expected.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.constFirst().startsWith(QStringLiteral("Ошибка. ")),
                 qPrintable(boxes.texts.constFirst()));
        QVERIFY(!QFile::exists(path));
        // The failure is also written as the last line of the log.
        QVERIFY(frmStart->log_full().constLast().contains(QStringLiteral("Экспорт контактов: ")));
    }

    void exportToTheClipboardByItsShortcut()
    {
        // A known earlier text shows that the shortcut really wrote the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        // Shortcuts reach the window that has the focus.
        QApplication::setActiveWindow(frmStart);
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        // The clipboard copy uses TAB between fields and has no byte-order mark. The printer's
        // title is still quoted for its ';', even though ';' is not the separator here.
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral("1\tБухгалтерия\tАнна Смирнова\t Бухгалтер \t101\tanna@corp.ru\t\t\n"
                           "2\tСклад\t\"Принтер; 2 этаж\"\t\t\t\t\t\n"
                           "3\t\tБез отдела\t\t\t\t\t\n"));
        // An empty list gives an empty text.
        frmStart->ScrollBar->Clear();
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        // An empty list replaces the earlier text with an empty one instead of leaving it.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void copyFromTheEntryMenu()
    {
        // Anna's entry, record 5, looked up by the name "item5".
        TMyItem *anna = frmStart->ScrollBar->Entry(QStringLiteral("item5"));
        QWidget *viewport = frmStart->ScrollBar->viewport();
        // The offset puts the press inside the entry's rectangle, not on its edge.
        const QPoint at = frmStart->ScrollBar->EntryRect(anna).topLeft() + QPoint(60, 20);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QTRY_VERIFY(frmStart->pmListItem->isVisible());
        QCOMPARE(frmStart->MenuItem9->text(), QStringLiteral("Копировать"));
        // The click lands at the centre of the "Копировать" entry in the open menu.
        QTest::mouseClick(frmStart->pmListItem, Qt::LeftButton, {},
                          frmStart->pmListItem->actionGeometry(frmStart->MenuItem9).center());
        // The release of the right button is sent only after the menu click, which completes the
        // press that opened the menu.
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        // Copying one entry joins title, info1 and info2 with ", ". The blanks around " Бухгалтер
        // " are trimmed, unlike in the list export.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Анна Смирнова, Бухгалтер, 101"));
        // Without a selection the shortcut copies nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        // With no selected entry, Ctrl+C leaves the clipboard unchanged.
        frmStart->selected = nullptr;
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("прежнее"));
    }

    // Any key puts the focus in the search box, where Ctrl+C copies the text
    // selected in the box, and with none the selected entry, as the entry
    // menu's "Копировать" does.
    void copyByItsShortcutFromTheSearchBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("selectTyped");
        QTest::addColumn<QString>("copied");
        const QString anna = QStringLiteral("Анна Смирнова, Бухгалтер, 101");
        // With an empty box, or text that is not selected, Ctrl+C copies the selected entry. Only
        // text selected in the box is copied as it is.
        QTest::newRow("empty box") << QString() << false << anna;
        QTest::newRow("text, none selected") << QStringLiteral("смир") << false << anna;
        QTest::newRow("text selected") << QStringLiteral("смир") << true << "смир";
    }
    void copyByItsShortcutFromTheSearchBox()
    {
        QFETCH(QString, typed);
        QFETCH(bool, selectTyped);
        QFETCH(QString, copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        // Selects Anna's entry first, which is what gets copied when the box has no selection.
        clickEntry(entry(5));
        QCOMPARE(frmStart->selected, entry(5));
        // Escape is a key like any other here: it takes the focus to the box.
        QTest::keyClick(frmStart, Qt::Key_Escape);
        typeText(frmStart, typed);
        if (selectTyped)
            QTest::keyClick(frmStart->editSearch, Qt::Key_A, Qt::ControlModifier);
        frmStart->TimerStart->stop(); // no search against the made-up server
        QCOMPARE(QApplication::focusWidget(), frmStart->editSearch);
        QCOMPARE(frmStart->editSearch->text(), typed);
        frmStart->UpdateActions(); // as the event loop does when it falls idle
        // The key goes to whatever has the focus, which was checked above to be the search box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }
};

QTEST_MAIN(tst_ExportList)
#include "tst_exportlist.moc"
