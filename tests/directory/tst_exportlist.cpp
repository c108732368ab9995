// The main window's export of the list to a file and to the clipboard, and the
// copy of one entry, driven through the real dialog, shortcut and menu.

#include "MessageBoxes.h"
#include "ModalSteps.h"
#include "TMyList.h"
#include "TestWindows.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_ExportList : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    // Adds an entry to the main window's list, nested under container when one is given, and sets
    // the fields the export reads.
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
        // The captured filters and proposed refer to the caller's variables, which the caller
        // reads after the action that opened the dialog.
        whenModal<QFileDialog>([&filters, &proposed, path](QFileDialog *dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            filters = dialog->nameFilters();
            proposed = dialog->selectedFiles().value(0);
            // As a user would: a name put over the proposed one, then "Сохранить".
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(name && buttons);
            name->setText(path);
            QPushButton *save = buttons->button(QDialogButtonBox::Save);
            QVERIFY(save && save->isEnabled());
            QTest::mouseClick(save, Qt::LeftButton);
        });
    }

    // A file that could not be opened gives a marker text, so a comparison fails showing
    // "<missing>" rather than an empty array.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        // Timers are stopped so no start-up or message check runs during the test.
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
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
        TMyItem *anna = item(5, 1, 1, QStringLiteral("Анна Смирнова"),
                             QStringLiteral(" Бухгалтер "), QStringLiteral("101"));
        anna->email = QStringLiteral("anna@corp.ru");
        item(9, 2, 1, QStringLiteral("Телефон Анны"), QString(), QString(), anna);
        item(6, 2, 2, QStringLiteral("Принтер; 2 этаж"));
        item(7, 1, 1, QStringLiteral("Скрытый"))->SetVisible(false);
        item(8, 3, 99, QStringLiteral("Без отдела"));
    }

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
        // The save dialog handler must be registered before this call, since the dialog opens
        // inside it.
        frmStart->RunAction(frmStart->actExportList);
        QCOMPARE(filters, QStringList{QStringLiteral("Таблица (*.csv *.CSV)")});
        QVERIFY(proposed.endsWith(QStringLiteral("/Контакты.csv")));
        // Fqn is empty for every entry here, so each line ends in two separators.
        QCOMPARE(readFile(path), QByteArray("\xEF\xBB\xBF"
                                            "1;Бухгалтерия;Анна Смирнова; Бухгалтер ;101;"
                                            "anna@corp.ru;;\n"
                                            "2;Склад;\"Принтер; 2 этаж\";;;;;\n"
                                            "3;;Без отдела;;;;;\n"));
    }

    void aFileThatCannotBeWrittenIsReported()
    {
        const QString path =
            m_windows->documents().filePath(QStringLiteral("нет такой папки/Контакты.csv"));
        MessageBoxes boxes;
        // Called directly, without the dialog, with a path in a folder that does not exist.
        frmStart->ExportList(path);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.constFirst().startsWith(QStringLiteral("Ошибка. ")),
                 qPrintable(boxes.texts.constFirst()));
        // A failed write leaves no partial file behind, and one log line records the failure.
        QVERIFY(!QFile::exists(path));
        QVERIFY(frmStart->log_full().constLast().contains(QStringLiteral("Экспорт контактов: ")));
    }

    void exportToTheClipboardByItsShortcut()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        // Shortcuts reach the window that has the focus.
        QApplication::setActiveWindow(frmStart);
        QVERIFY(QTest::qWaitForWindowActive(frmStart));
        // Ctrl+Alt+C exports the whole list in the tab-separated form.
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral("1\tБухгалтерия\tАнна Смирнова\t Бухгалтер \t101\tanna@corp.ru\t\t\n"
                           "2\tСклад\t\"Принтер; 2 этаж\"\t\t\t\t\t\n"
                           "3\t\tБез отдела\t\t\t\t\t\n"));
        // An empty list gives an empty text.
        frmStart->ScrollBar->Clear();
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void copyFromTheEntryMenu()
    {
        TMyItem *anna = frmStart->ScrollBar->Entry(QStringLiteral("item5"));
        QWidget *viewport = frmStart->ScrollBar->viewport();
        // A point 60 by 20 pixels inside Anna's entry rectangle, where the right press opens the
        // entry's menu.
        const QPoint at = frmStart->ScrollBar->EntryRect(anna).topLeft() + QPoint(60, 20);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        // QTRY_VERIFY waits for the menu, which may appear only after events are processed.
        QTRY_VERIFY(frmStart->pmListItem->isVisible());
        QCOMPARE(frmStart->MenuItem9->text(), QStringLiteral("Копировать"));
        QTest::mouseClick(frmStart->pmListItem, Qt::LeftButton, {},
                          frmStart->pmListItem->actionGeometry(frmStart->MenuItem9).center());
        // Releasing the right button completes the press begun on the viewport.
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        // The copy trims info1's blanks, unlike the export above.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Анна Смирнова, Бухгалтер, 101"));
        // Without a selection the shortcut copies nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        frmStart->selected = nullptr;
        QTest::keyClick(frmStart, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("прежнее"));
    }
};

// A full application object is needed, since the tests show widgets and use the clipboard.
QTEST_MAIN(tst_ExportList)
#include "tst_exportlist.moc"
