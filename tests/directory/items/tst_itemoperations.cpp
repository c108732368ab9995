// The main window's item operations when the server refuses them, against the
// demo directory: the window still takes the user for the administrator it
// logged in as, while the server no longer does (the right was withdrawn, or
// the password changed elsewhere).

#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/ModalSteps.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

namespace {

constexpr int Admin = 1;
constexpr int ItDept = 5; // the administrator's branch
constexpr int Leaf = 19;  // an item of that branch that holds no other
constexpr int OrdinaryUser = 2;

TMyItem *entry(int rec_no)
{
    return frmStart->ScrollBar->Entry(QStringLiteral("item") + QString::number(rec_no));
}

} // namespace

class tst_ItemOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    QString stored(const QString &sql) const { return m_db->scalar(sql); }

    static void waitForTasks()
    {
        TestWindows::waitForTasks(30000);
        QCoreApplication::processEvents();
    }

    // The texts of the message boxes open over the main window, which are then
    // closed with their OK button.
    static QStringList answerBoxes()
    {
        QStringList texts;
        const QList<QMessageBox *> boxes = frmStart->findChildren<QMessageBox *>();
        for (QMessageBox *box : boxes) {
            if (!box->isVisible())
                continue;
            texts << box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
        return texts;
    }

    // Logs in through the login procedure, as the start does, and shows the
    // administrators' branch.
    static void logIn(int rec_no)
    {
        frmConnect->DoAuth(rec_no, TfrmConnect::GetPID(rec_no, QStringLiteral("demo")));
        waitForTasks();
        QCOMPARE(frmStart->auth_id, rec_no);
        frmStart->branch_id = ItDept;
        frmStart->Refresh(false);
        QTRY_VERIFY_WITH_TIMEOUT(entry(Leaf) && entry(Leaf)->Shown(), 20000);
        waitForTasks();
    }

    // Opens the entry's menu with the right button, as the user does.
    static void openMenuOf(TMyItem *e)
    {
        QWidget *viewport = frmStart->ScrollBar->viewport();
        const QPoint at = frmStart->ScrollBar->EntryRect(e).topLeft() + QPoint(60, 15);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QCOMPARE(frmStart->selected.data(), e);
        QTRY_VERIFY(frmStart->pmListItem->isVisible());
    }

    // The server's side of each refusal, and the message the user reads.
    void refusals_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("right withdrawn")
            << QStringLiteral("UPDATE items SET isadmin = 0 WHERE rec_no = %1").arg(Admin)
            << QStringLiteral("Ошибка. Недостаточно прав");
        QTest::newRow("password changed elsewhere")
            << QStringLiteral("UPDATE items SET pid = MD5('%1other') WHERE rec_no = %1").arg(Admin)
            << QStringLiteral("Ошибка. Неверный токен");
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Demo);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        frmStart->resize(600, 700);
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        // The login is the test's: the start-up chain and the poll stay out.
        frmConnect->TimerStart->stop();
        frmStart->TimerCheckMess->stop();
        frmConnect->SetTemplate(m_db->client());
        frmConnect->UpdateKinds();
        logIn(Admin);
        QVERIFY(frmStart->auth_isadmin);
    }

    void cleanup()
    {
        TestWindows::destroy();
        m_windows.reset();
        m_db.reset();
    }

    // "Удалить" from the entry's menu: the server says why it refuses, and the
    // entry stays where it was, as the item does on the server.
    void refusedDeletionKeepsTheEntry_data() { refusals_data(); }
    void refusedDeletionKeepsTheEntry()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QVERIFY(m_db->exec(refusal));
        openMenuOf(entry(Leaf));
        chooseFromMenu(frmStart->pmListItem, frmStart->miListDelete);
        QTRY_VERIFY(frmStart->DeleteDialog);
        QTest::mouseClick(frmStart->DeleteDialog->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!frmStart->DeleteDialog);
        waitForTasks();
        QCOMPARE(answerBoxes(), QStringList{message});
        QVERIFY(entry(Leaf));
        QVERIFY(entry(Leaf)->Shown());
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM items WHERE rec_no = %1").arg(Leaf)),
                 QStringLiteral("1"));
        // The reload that follows keeps showing it.
        QTRY_VERIFY(!frmStart->TimerStart->isActive());
        waitForTasks();
        QVERIFY(entry(Leaf) && entry(Leaf)->Shown());
    }

    // An ordinary user is not offered the deletion: "Удалить" is greyed in the
    // entry's menu, and choosing it asks nothing.
    void ordinaryUserGetsNoDeletion()
    {
        logIn(OrdinaryUser);
        QVERIFY(!frmStart->auth_isadmin);
        openMenuOf(entry(Leaf));
        QVERIFY(!frmStart->miListDelete->isEnabled());
        chooseFromMenu(frmStart->pmListItem, frmStart->miListDelete);
        QTest::keyClick(frmStart->pmListItem, Qt::Key_Escape);
        QTRY_VERIFY(!frmStart->pmListItem->isVisible());
        QVERIFY(!frmStart->DeleteDialog);
        QVERIFY(entry(Leaf) && entry(Leaf)->Shown());
    }

    // Appends in a row (an import) that the server refuses alike say so once,
    // not once a row, and add nothing.
    void refusedAppendsSayItOnce_data() { refusals_data(); }
    void refusedAppendsSayItOnce()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QVERIFY(m_db->exec(refusal));
        const QString before = stored(QStringLiteral("SELECT COUNT(*) FROM items"));
        for (int i = 0; i < 20; ++i)
            frmStart->ItemAppend(4, ItDept, 0, QStringLiteral("Контакт %1").arg(i), QString(),
                                 QString(), QString(), QString());
        waitForTasks();
        QCOMPARE(answerBoxes(), QStringList{message});
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM items")), before);
    }
};

QTEST_MAIN(tst_ItemOperations)
#include "tst_itemoperations.moc"
