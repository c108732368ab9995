// The item editor ended by its own steps (its load failing, its save going
// through) while one of its dialogs is open, against the demo directory on a
// real server held up by a table lock.

#include "directory/items/TPictureArea.h"
#include "directory/items/TfrmItemEdit.h"
#include "directory/kinds/TfrmAwesome.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/GlyphSteps.h"
#include "support/ItemEditorSteps.h"
#include "support/ListEntries.h"
#include "support/MessageBoxes.h"
#include "support/ModalSteps.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int ItDept = 5; // the administrator's branch

} // namespace

class tst_ItemEditDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    QTemporaryDir m_files;

    // The first value a query finds, as the administrator of the database.
    QString value(const QString &sql) const { return m_db->column(sql).value(0); }

    // A new item of the administrator's branch, by its record number.
    int addItem(const QString &title) const
    {
        if (!m_db->exec(QStringLiteral("INSERT INTO items (parent, branch, kind, title) "
                                       "VALUES (0, %1, 4, '%2')")
                            .arg(ItDept)
                            .arg(title)))
            return -1;
        return value(QStringLiteral("SELECT rec_no FROM items WHERE title = '%1'").arg(title))
            .toInt();
    }

    // Loads the administrator's branch afresh and selects item `rec_no` with a
    // click.
    static void select(int rec_no)
    {
        frmStart->Refresh(false);
        QVERIFY(QTest::qWaitFor(
            [] { return !frmStart->TimerStart->isActive() && !frmStart->HasRunningTasks(); },
            20000));
        QCoreApplication::processEvents();
        TMyItem *e = entry(rec_no);
        QVERIFY(e && e->Shown());
        clickEntry(e);
        QCOMPARE(frmStart->selected.data(), e);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        QVERIFY(showAsDemoAdministrator(m_db->client()));
    }

    void cleanup()
    {
        closeItemEditors();
        TestWindows::destroy();
        m_windows.reset();
    }

    // A step ends the editor (its load fails, its save goes through) while the
    // user has one of its dialogs open: the dialog is ended, the editor closes
    // after it and nothing of it is used once freed. `items` is held locked
    // until the dialog is up, as a slow server would hold it.
    void editorEndedWhileItsDialogIsOpen_data()
    {
        QTest::addColumn<bool>("glyph");  // the glyph picker, else the file dialog
        QTest::addColumn<bool>("saving"); // the save ends it, else the load fails
        QTest::newRow("load fails, file dialog") << false << false;
        QTest::newRow("save done, file dialog") << false << true;
        QTest::newRow("load fails, glyph picker") << true << false;
        QTest::newRow("save done, glyph picker") << true << true;
    }
    void editorEndedWhileItsDialogIsOpen()
    {
        QFETCH(bool, glyph);
        QFETCH(bool, saving);
        const QString title = QStringLiteral("Временный %1").arg(QTest::currentDataTag());
        const int rec_no = addItem(title);
        QVERIFY(rec_no > 0);
        select(rec_no);

        MessageBoxes boxes;
        QPointer<TfrmItemEdit> editor;
        std::unique_ptr<TableLock> lock;
        if (saving) {
            editor = openItemEditor(frmStart->actListRename);
            QVERIFY(editor);
            lock = std::make_unique<TableLock>(*m_db, QStringLiteral("items WRITE"), 30);
            QVERIFY(lock->isHeld());
            editor->EditTitle->setText(title + QStringLiteral(" бис"));
            QTest::mouseClick(editor->btnOk, Qt::LeftButton);
        } else {
            QVERIFY(m_db->exec(QStringLiteral("DELETE FROM items WHERE rec_no = %1").arg(rec_no)));
            lock = std::make_unique<TableLock>(*m_db, QStringLiteral("items WRITE"), 30);
            QVERIFY(lock->isHeld());
            frmStart->RunAction(frmStart->actListRename);
            editor = frmItemEdit;
            QVERIFY(editor && editor->isVisible());
        }

        // With the dialog up the lock goes and the step comes.
        const auto release = [&lock] { lock->release(); };
        if (glyph) {
            whenModal<TfrmAwesome>([release](TfrmAwesome *picker) {
                releaseWhileOpen(picker, release, [picker] { chooseGlyph(picker, 0xF007); });
            });
            const QPoint at(25, 25);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, editor->myImage->mapToGlobal(at));
            QApplication::sendEvent(editor->myImage, &menu);
            chooseFromMenu(editor->pmImage, editor->miSelectFromFont);
        } else {
            QImage picture(60, 40, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            const QString file = m_files.filePath(QStringLiteral("late.png"));
            QVERIFY(picture.save(file));
            whenModal<QFileDialog>([release, file](QFileDialog *dialog) {
                releaseWhileOpen(dialog, release, [dialog, file] {
                    chooseFile(dialog, file, QDialogButtonBox::Open);
                });
            });
            QTest::mouseClick(editor->myImage, Qt::LeftButton);
        }

        QTRY_VERIFY(!editor);
        QVERIFY(!QApplication::activeModalWidget() ||
                qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        if (saving) {
            TestWindows::finishTasks();
            QCOMPARE(value(QStringLiteral("SELECT title FROM items WHERE rec_no = %1").arg(rec_no)),
                     title + QStringLiteral(" бис"));
            QVERIFY(boxes.texts.isEmpty());
        } else {
            QTRY_COMPARE(boxes.texts,
                         QStringList{QStringLiteral("Ошибка. Не найдена запись №%1").arg(rec_no)});
        }
    }

    // A file that holds no picture is told in a message while the editor's
    // load is still on its way; the load then fails and closes the editor
    // under the message, and nothing of the editor or its file dialog is used
    // once freed.
    void editorEndedUnderTheUnreadablePictureMessage()
    {
        const int rec_no = addItem(QStringLiteral("Временный без картинки"));
        QVERIFY(rec_no > 0);
        select(rec_no);
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM items WHERE rec_no = %1").arg(rec_no)));
        auto lock = std::make_unique<TableLock>(*m_db, QStringLiteral("items WRITE"), 30);
        QVERIFY(lock->isHeld());
        frmStart->RunAction(frmStart->actListRename);
        QPointer<TfrmItemEdit> editor = frmItemEdit;
        QVERIFY(editor && editor->isVisible());

        const QString file = m_files.filePath(QStringLiteral("not-a-picture.png"));
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
        text.close();
        QStringList shown;
        whenModal<QFileDialog>(
            [file](QFileDialog *dialog) { chooseFile(dialog, file, QDialogButtonBox::Open); });
        whenModal<QMessageBox>([&lock, &shown](QMessageBox *box) {
            shown << box->text();
            lock->release();
        });
        QTest::mouseClick(editor->myImage, Qt::LeftButton);

        QTRY_VERIFY(!editor);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.constFirst().startsWith(
                     QStringLiteral("Ошибка. Не удалось прочитать картинку из файла")),
                 qPrintable(shown.constFirst()));
        MessageBoxes boxes;
        QTRY_COMPARE(boxes.texts,
                     QStringList{QStringLiteral("Ошибка. Не найдена запись №%1").arg(rec_no)});
    }
};

QTEST_MAIN(tst_ItemEditDialogs)
#include "tst_itemeditdialogs.moc"
