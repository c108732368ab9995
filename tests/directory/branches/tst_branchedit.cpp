#include "connect/TfrmConnect.h"
#include "directory/branches/TMyBranch.h"
#include "directory/branches/TfrmBranchEdit.h"
#include "directory/branches/TfrmBranches.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/db/Query.h"
#include "support/Keyboard.h"
#include "support/TableLock.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Отдел 5 (priority 250, editable by branch 5) and Склад 7 at the top.
const char *kTree = R"SQL(
DELETE FROM branches; DELETE FROM items;
INSERT INTO branches (rec_no, parent, title, info1, info2, orderby, allow_read, allow_edit)
VALUES (5, 0, 'Отдел', 'слева', 'справа', 250, 'все', '5'),
       (7, 0, 'Склад', '', '', 1, '', '');
)SQL";

TfrmBranches *tree()
{
    return frmStart->myBranches.get();
}

TMyBranch *node(int rec_no)
{
    return tree()->Node(rec_no);
}

TMyBranch *nodeTitled(const QString &title)
{
    TMyBranch *found = nullptr;
    tree()->ScrollBar->ForEachEntry([&](TMyItem *e) {
        if (e->title == title)
            found = qobject_cast<TMyBranch *>(e);
    });
    return found;
}

// Opens a node's menu, or the background's, as a right press does.
QMenu *openMenu(TMyBranch *n)
{
    QWidget *viewport = tree()->ScrollBar->viewport();
    const QPoint pos = n ? tree()->ScrollBar->EntryRect(n).topLeft() + QPoint(40, 10)
                         : QPoint(viewport->width() / 2, viewport->height() - 4);
    QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    if (!n) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &menu);
    }
    QMenu *menu = n ? tree()->pmBranchesItem : tree()->pmBranches;
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return nullptr;
    return menu;
}

TfrmBranchEdit *openEditor()
{
    return TestWindows::topLevel<TfrmBranchEdit>(true).value(0);
}

// Chooses `item` of the open `menu`; `inside` runs once the editor it opens is
// shown, and must close it.
void withEditor(QMenu *menu, QAction *item, std::function<void(TfrmBranchEdit *)> inside)
{
    bool ran = false;
    std::function<void()> poll;
    poll = [&] {
        if (TfrmBranchEdit *d = openEditor()) {
            ran = true;
            inside(d);
            return;
        }
        QTimer::singleShot(10, poll);
    };
    QTimer::singleShot(10, poll);
    menu->hide();
    item->trigger(); // modal: returns when the editor has closed
    QVERIFY(ran);
}

} // namespace

class tst_BranchEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;

    // "parent|title|info1|orderby|allow_read|allow_edit" of the stored branches
    // whose title is `title`.
    QStringList stored(const QString &title) const
    {
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT CONCAT_WS('|', parent, title, info1, orderby, "
                                    "allow_read, allow_edit) FROM branches WHERE title = :title"));
        query.bindString(QStringLiteral("title"), title);
        query.open();
        QStringList rows;
        for (query.first(); !query.eof(); query.next())
            rows << query.field(0).asString();
        return rows;
    }

    int branchCount() const
    {
        db::Connection connection(m_db->admin());
        db::Query query(connection);
        query.setSQL(QStringLiteral("SELECT COUNT(*) FROM branches"));
        query.open();
        return query.field(0).asInteger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(TestDatabase::Server);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void init()
    {
        QVERIFY(m_db->exec(QString::fromUtf8(kTree)));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        QVERIFY(TestWindows::showOn(m_db->client(), QSize(700, 600)));
        frmStart->auth_isadmin = true;
        frmStart->RunAction(frmStart->actShowBranches);
        QTRY_VERIFY(tree() && node(5) && node(7));
        QVERIFY(TestWindows::waitForTasks());
    }

    void cleanup()
    {
        if (!TestWindows::waitForTasks())
            return;
        TestWindows::destroy();
    }

    void addsUnderTheSelectedNode()
    {
        QMenu *menu = openMenu(node(5));
        QVERIFY(menu);
        withEditor(menu, tree()->miBranchAddInside, [](TfrmBranchEdit *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Добавление в структуру"));
            QCOMPARE(d->LabelInfo->text(), QStringLiteral("5"));
            QVERIFY(d->EditTitle->text().isEmpty());
            QCOMPARE(d->focusWidget(), d->EditTitle);
            typeText(d->EditTitle, QStringLiteral("Приёмная «Север» ё"));
            typeText(d->EditInfo1, QStringLiteral("этаж 2"));
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        QVERIFY(!openEditor());
        QCOMPARE(stored(QStringLiteral("Приёмная «Север» ё")),
                 QStringList{"5|Приёмная «Север» ё|этаж 2|0||"});
        // The tree reloads and shows it under the node, its Cyrillic title intact.
        QTRY_VERIFY(nodeTitled(QStringLiteral("Приёмная «Север» ё")));
        QCOMPARE(nodeTitled(QStringLiteral("Приёмная «Север» ё"))->Container(), node(5));
        QCOMPARE(nodeTitled(QStringLiteral("Приёмная «Север» ё"))->info1, QStringLiteral("этаж 2"));
    }

    // With nothing selected, "Добавить" of the background menu adds at the top
    // of the tree the user sees: the user's own branch, or the directory's top
    // level when the tree shows the whole directory.
    void addsAtTheTopOfTheTreeShown_data()
    {
        QTest::addColumn<int>("authBranch");
        QTest::addColumn<int>("parent"); // stored, and the node it shows under (0: none)
        QTest::newRow("whole directory") << -1 << 0;
        QTest::newRow("the user's own branch") << 5 << 5;
    }
    void addsAtTheTopOfTheTreeShown()
    {
        QFETCH(int, authBranch);
        QFETCH(int, parent);
        frmStart->auth_branch = authBranch;
        tree()->Refresh();
        // The user's branch alone is the top of the tree then.
        QTRY_COMPARE(bool(node(7)), authBranch < 0);
        QVERIFY(TestWindows::waitForTasks());
        QMenu *menu = openMenu(nullptr);
        QVERIFY(menu);
        QVERIFY(!tree()->selected);
        withEditor(menu, tree()->MenuItemAdd, [](TfrmBranchEdit *d) {
            QVERIFY(d->LabelInfo->text().isEmpty());
            typeText(d->EditTitle, QStringLiteral("Верх"));
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        QCOMPARE(stored(QStringLiteral("Верх")),
                 QStringList{QString::number(parent) + QStringLiteral("|Верх||0||")});
        QTRY_VERIFY(nodeTitled(QStringLiteral("Верх")));
        QCOMPARE(nodeTitled(QStringLiteral("Верх"))->Container(), parent ? node(parent) : nullptr);
    }

    void editsInPlace()
    {
        QMenu *menu = openMenu(node(5));
        QVERIFY(menu);
        withEditor(menu, tree()->miBranchRename, [](TfrmBranchEdit *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Редактирование в структуре"));
            QCOMPARE(d->EditTitle->text(), QStringLiteral("Отдел"));
            QCOMPARE(d->EditInfo2->text(), QStringLiteral("справа"));
            QCOMPARE(d->editallow_read->text(), QStringLiteral("все"));
            // A stored priority above the box's range shows its bound.
            QCOMPARE(d->editOrderBy->value(), 100);
            // A title of blanks is written as typed.
            retype(d->EditTitle, QStringLiteral("   "));
            retype(d->EditInfo1, QStringLiteral("новое"));
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        // The node shows the new values at once, without a reload.
        QVERIFY(!tree()->TimerStart->isActive());
        QCOMPARE(node(5)->title, QStringLiteral("   "));
        QCOMPARE(node(5)->info1, QStringLiteral("новое"));
        QCOMPARE(node(5)->TagFloat, 100.0);
        QCOMPARE(node(5)->orderby, 100);
        // Stored as typed; who may edit it stays as it was.
        QCOMPARE(stored(QStringLiteral("   ")), QStringList{"0|   |новое|100|все|5"});

        // Opened again before any reload, it shows the new priority.
        menu = openMenu(node(5));
        QVERIFY(menu);
        withEditor(menu, tree()->miBranchRename, [](TfrmBranchEdit *d) {
            QCOMPARE(d->editOrderBy->value(), 100);
            QCOMPARE(d->EditTitle->text(), QStringLiteral("   "));
            d->close();
        });
    }

    void emptyTitleAndServerErrorKeepTheDialogOpen()
    {
        const int before = branchCount();
        QString message;
        const QString tooLong(300, QChar(u'ж'));
        QMenu *menu = openMenu(node(7));
        QVERIFY(menu);
        withEditor(menu, tree()->miBranchAddInside, [&](TfrmBranchEdit *d) {
            const QPointer<TfrmBranchEdit> dialog(d);
            const auto closeAtEnd = qScopeGuard([dialog] {
                if (dialog)
                    dialog->close();
            });
            // An empty title is ignored.
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            QVERIFY(d->isVisible());
            // The server refuses a title longer than its column.
            typeText(d->EditTitle, tooLong);
            TestWindows::answerNextMessage(&message);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            QTRY_VERIFY(!message.isEmpty());
            QVERIFY(d->isVisible());
            QCOMPARE(d->EditTitle->text(), tooLong);
            // The dialog takes OK again.
            QVERIFY(d->btnOk->isEnabled());
        });
        QVERIFY(message.startsWith(QStringLiteral("Ошибка. ")));
        QVERIFY2(message.size() > 8, qPrintable(message));
        QCOMPARE(branchCount(), before);
        QVERIFY(!tree()->TimerStart->isActive());
    }

    // A slow server: OK returns at once, the dialog shows that it waits and
    // takes no second OK; it closes by itself once the branch is written.
    void waitsForASlowServerAndTakesOneOk_data()
    {
        QTest::addColumn<bool>("add");
        QTest::newRow("add") << true;
        QTest::newRow("edit") << false;
    }
    void waitsForASlowServerAndTakesOneOk()
    {
        QFETCH(bool, add);
        TableLock lock(*m_db, QStringLiteral("branches WRITE"));
        QVERIFY(lock.isHeld());
        QMenu *menu = openMenu(node(7));
        QVERIFY(menu);
        bool waited = false;
        withEditor(menu, add ? tree()->miBranchAddInside : tree()->miBranchRename,
                   [&](TfrmBranchEdit *d) {
                       retype(d->EditTitle, QStringLiteral("Медленный"));
                       QTest::mouseClick(d->btnOk, Qt::LeftButton);
                       // The window goes on while the server holds the statement.
                       QTest::qWait(300);
                       waited = d->isVisible() && !d->btnOk->isEnabled() &&
                                d->cursor().shape() == Qt::BusyCursor && !d->EditTitle->isEnabled();
                       // A second OK, by the mouse and by the key, sends nothing more.
                       QTest::mouseClick(d->btnOk, Qt::LeftButton);
                       QTest::keyClick(d, Qt::Key_Return);
                       QTest::qWait(100);
                       lock.release();
                   });
        QVERIFY(waited);
        QCOMPARE(stored(QStringLiteral("Медленный")),
                 QStringList{add ? QStringLiteral("7|Медленный||0||")
                                 : QStringLiteral("0|Медленный||1||")});
        if (add)
            QTRY_VERIFY(nodeTitled(QStringLiteral("Медленный")));
        else
            QCOMPARE(node(7)->title, QStringLiteral("Медленный"));
    }

    // The server refuses after the user closed the dialog: the main window
    // says why, as no dialog is left to.
    void refusalAfterTheDialogClosedIsShown()
    {
        const int before = branchCount();
        TableLock lock(*m_db, QStringLiteral("branches WRITE"));
        QVERIFY(lock.isHeld());
        QMenu *menu = openMenu(node(7));
        QVERIFY(menu);
        withEditor(menu, tree()->miBranchAddInside, [](TfrmBranchEdit *d) {
            // Longer than the server's column.
            typeText(d->EditTitle, QString(300, QChar(u'ж')));
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QString message;
        TestWindows::answerNextMessage(&message);
        lock.release();
        QTRY_VERIFY(!message.isEmpty());
        QVERIFY2(message.startsWith(QStringLiteral("Ошибка. ")) && message.size() > 8,
                 qPrintable(message));
        QCOMPARE(branchCount(), before);
    }

    // An ordinary user of branch 7, against the server's own procedures: what
    // the server refuses is told in the server's words, and the tree goes on
    // showing what the server holds (a refused deletion never takes the node
    // away, not even for a moment).
    void ordinaryUserIsToldWhatTheServerRefuses()
    {
        QVERIFY(m_db->exec(
            QStringLiteral("INSERT INTO branches (rec_no, parent, title) VALUES (8, 7, 'Приёмка'), "
                           "(9, 7, 'Выдача');"
                           "INSERT INTO items (rec_no, branch, kind, title, pid) "
                           "VALUES (20, 7, 1, 'Петров Пётр', MD5('20pw'));")));
        frmStart->auth_id = 20;
        frmStart->auth_pid = TfrmConnect::GetPID(20, QStringLiteral("pw"));
        frmStart->auth_isadmin = false;
        frmStart->auth_branch = 7;
        tree()->Refresh();
        QTRY_VERIFY(!node(5) && node(8) && node(9));
        QVERIFY(TestWindows::waitForTasks());

        // Deleting: the client's rule allows it (allow_edit is empty), the
        // server does not.
        const QPointer<TMyBranch> kept = node(8);
        QMenu *menu = openMenu(node(8));
        QVERIFY(menu);
        QVERIFY(tree()->miBranchDelete->isEnabled());
        menu->hide();
        tree()->miBranchDelete->trigger();
        QVERIFY(tree()->ConfirmDialog);
        QString message;
        TestWindows::answerNextMessage(&message);
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(kept && !message.isEmpty());
        QCOMPARE(message, QStringLiteral("Ошибка. Недостаточно прав"));
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(kept);
        QCOMPARE(stored(QStringLiteral("Приёмка")).size(), 1);
        // The reload after the refusal shows it still.
        QTRY_VERIFY(!tree()->TimerStart->isActive());
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(node(8));

        // Moving under a branch that somebody removed meanwhile.
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM branches WHERE rec_no = 8")));
        std::unique_ptr<TMyItemMimeData> data(tree()->ScrollBar->DragData(node(9)));
        const QPoint target = tree()->ScrollBar->EntryRect(node(8)).topLeft() + QPoint(40, 10);
        // The drag loop's events: an enter, then the drop.
        QDragEnterEvent enter(target, Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::ControlModifier);
        QApplication::sendEvent(tree()->ScrollBar->viewport(), &enter);
        QDropEvent drop(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(tree()->ScrollBar->viewport(), &drop);
        QVERIFY(tree()->ConfirmDialog);
        message.clear();
        TestWindows::answerNextMessage(&message);
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(message, QStringLiteral("Ошибка. Отдел, в который переносят, не найден"));
        // The tree shows what the server holds.
        QTRY_VERIFY(!node(8));
        QCOMPARE(node(9)->Container(), node(7));

        // The branch editor keeps what was typed when the server refuses it.
        const QString tooLong(300, QChar(u'ж'));
        menu = openMenu(node(9));
        QVERIFY(menu);
        message.clear();
        withEditor(menu, tree()->miBranchRename, [&](TfrmBranchEdit *d) {
            retype(d->EditTitle, tooLong);
            TestWindows::answerNextMessage(&message);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            QTRY_VERIFY(!message.isEmpty());
            QCOMPARE(d->EditTitle->text(), tooLong);
            d->close();
        });
        QVERIFY2(message.startsWith(QStringLiteral("Ошибка. Data too long")), qPrintable(message));
        QCOMPARE(node(9)->title, QStringLiteral("Выдача"));
    }
};

QTEST_MAIN(tst_BranchEdit)
#include "tst_branchedit.moc"
