#include "directory/branches/TMyBranch.h"
#include "directory/branches/TfrmBranches.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/HeldDrags.h"
#include "support/TestDatabase.h"
#include "support/TestWindows.h"
#include "support/ViewportEvents.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The tree's rows come from fx_rows in their order; every call of the stand-ins
// and every path written is noted in fx_calls. The removal of branch 66 and a
// move under branch 3 fail. A delay in fx_delay holds the next load that long,
// which then answers with the rows as they were when it was called. While
// fx_refuse holds a row, every load is refused.
const char *kFixture = R"SQL(
CREATE TABLE fx_rows (ord INT AUTO_INCREMENT PRIMARY KEY, parent INT NULL, rec_no INT,
  orderby INT NULL, path TEXT NULL, title TEXT, info1 TEXT, info2 TEXT, allow_read TEXT,
  allow_edit TEXT);
CREATE TABLE fx_calls (ord INT AUTO_INCREMENT PRIMARY KEY, what TEXT);
CREATE TABLE fx_delay (seconds DOUBLE);
CREATE TABLE fx_refuse (n INT);
CREATE TABLE branches (rec_no INT PRIMARY KEY, path TEXT);
CREATE TRIGGER fx_path AFTER UPDATE ON branches FOR EACH ROW
  INSERT INTO fx_calls (what) VALUES (CONCAT('path|', NEW.rec_no, '|', NEW.path));
DELIMITER //
CREATE PROCEDURE branches_select(IN p_branch INT)
BEGIN
  DECLARE last_row INT DEFAULT (SELECT IFNULL(MAX(ord), 0) FROM fx_rows);
  DECLARE pause DOUBLE DEFAULT (SELECT IFNULL(MAX(seconds), 0) FROM fx_delay);
  DELETE FROM fx_delay;
  INSERT INTO fx_calls (what) VALUES (CONCAT('select|', p_branch));
  IF EXISTS (SELECT 1 FROM fx_refuse) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'branches refused';
  END IF;
  DO SLEEP(pause);
  SELECT parent, rec_no, orderby, path, title, info1, info2, allow_read, allow_edit
  FROM fx_rows WHERE ord <= last_row ORDER BY ord;
END//
CREATE PROCEDURE branches_remove(IN p_uid INT, IN p_pid TEXT, IN p_rid INT)
BEGIN
  IF p_rid = 66 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'remove refused'; END IF;
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', 'remove', p_uid, p_pid, p_rid));
  DELETE FROM fx_rows WHERE rec_no = p_rid;
END//
CREATE PROCEDURE branches_movebranch(IN p_rec_no INT, IN p_parent INT)
BEGIN
  IF p_parent = 3 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'move refused'; END IF;
  INSERT INTO fx_calls (what) VALUES (CONCAT_WS('|', 'move', p_rec_no, p_parent));
END//
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
BEGIN
  SELECT 0 AS parent, 0 AS rec_no FROM DUAL WHERE FALSE;
END//
DELIMITER ;
)SQL";

// Отдел 5 holds Группа 12, which holds Стол 40; Склад 7 holds Приём 8 and
// Выдача 9; Сбой 66 cannot be removed. Stored paths of 12 and 40 are wrong.
const char *kTree = R"SQL(
INSERT INTO fx_rows (parent, rec_no, orderby, path, title, info1, info2, allow_read, allow_edit)
VALUES (0, 5, 3, '5.', 'Отдел', 'левый', 'правый', '', ''),
       (5, 12, 0, '', 'Группа', '', '', '', ''),
       (12, 40, 0, '5.40.', 'Стол', '', '', '', ''),
       (0, 7, 1, '7.', 'Склад', '', '', '', ''),
       (7, 8, 0, '7.8.', 'Приём', '', '', '', ''),
       (7, 9, 0, '7.9.', 'Выдача', '', '', '', ''),
       (0, 66, 0, '66.', 'Сбой', '', '', '', ''),
       (1234, 99, 0, '', 'Без родителя', '', '', '', ''),
       (99, 100, 0, '', 'Под ним', '', '', '', ''),
       (NULL, 3, NULL, '3.', 'Пустой родитель', '', '', '', '');
INSERT INTO branches (rec_no, path) SELECT rec_no, '' FROM fx_rows;
)SQL";

TfrmBranches *tree()
{
    return frmStart->myBranches.get();
}

TMyBranch *node(int rec_no)
{
    return tree()->Node(rec_no);
}

QPoint at(TMyBranch *n, int x = 60, int y = 10)
{
    const QRect r = tree()->ScrollBar->EntryRect(n).adjusted(1, 1, -1, -1);
    return QPoint(r.left() + x, r.top() + y);
}

QPoint background()
{
    QWidget *v = tree()->ScrollBar->viewport();
    return QPoint(v->width() / 2, v->height() - 4);
}

// Presses, moves and drags straight on the tree's viewport.
const ViewportEvents onTree([] { return tree()->ScrollBar->viewport(); });

// A right press opens a popup menu, which takes the release.
void rightPress(QPoint pos)
{
    onTree.press(pos, Qt::RightButton);
}

// What a drag of `source` carries; `from` is the list it is dragged from.
std::unique_ptr<TMyItemMimeData> dragOf(TMyItem *source, const TMyList *from = tree()->ScrollBar)
{
    return std::unique_ptr<TMyItemMimeData>(from->DragData(source));
}

// Picks an item of an open menu as a click does: the menu closes, the item runs.
void choose(QMenu *menu, QAction *item)
{
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    item->trigger();
}

} // namespace

class tst_Branches : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestWindows> m_windows;
    HeldDrags m_drags;

    QStringList calls(const QString &prefix) const
    {
        QStringList result;
        for (const QString &what : m_db->calls())
            if (what.startsWith(prefix))
                result << what;
        return result;
    }

    // Reloads the tree now and waits until the nodes stand.
    void reload()
    {
        tree()->Refresh();
        QTRY_VERIFY(!tree()->TimerStart->isActive());
        QVERIFY(TestWindows::waitForTasks());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>(kFixture);
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
        QVERIFY(m_db->exec(
            QStringLiteral("GRANT SELECT, UPDATE ON `%1`.`branches` TO '%2'@'127.0.0.1';")
                .arg(m_db->name(), m_db->client().username)));
    }

    void init()
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_rows; DELETE FROM fx_calls; "
                                          "DELETE FROM fx_refuse; DELETE FROM branches;") +
                           QString::fromUtf8(kTree)));
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
        QVERIFY(TestWindows::showOn(m_db->client(), QSize(700, 600)));
        TestWindows::assumeLogin(
            {.id = 3, .pid = QStringLiteral("tok"), .isAdmin = true, .branch = 8});
        // The panel opens as the title bar's button opens it; the tree loads.
        frmStart->RunAction(frmStart->actShowBranches);
        QVERIFY(tree());
        QCOMPARE(tree()->Main->parentWidget(), frmStart->LeftBar);
        tree()->ExecDrag = m_drags.hold();
        QTRY_VERIFY(node(5));
        QVERIFY(TestWindows::waitForTasks());
        QTRY_COMPARE(frmStart->LeftBarMargin(), 0.0);
    }

    void cleanup()
    {
        if (!TestWindows::waitForTasks())
            return;
        m_drags.clear();
        TestWindows::destroy();
    }

    void buildsNestedBoxesWithTheirPaths()
    {
        QCOMPARE(node(5)->path, QStringLiteral("5."));
        QCOMPARE(node(12)->path, QStringLiteral("5.12."));
        QCOMPARE(node(40)->path, QStringLiteral("5.12.40."));
        QCOMPARE(node(40)->Container(), node(12));
        // Only the differing stored paths are written back.
        QStringList paths = calls(QStringLiteral("path|"));
        paths.sort(); // the updates run side by side
        QCOMPARE(paths, (QStringList{"path|12|5.12.", "path|40|5.12.40."}));
        // Two childless sub-branches: 38 + 40 + 40 + 3; one: 38 + 40 + 3.
        QCOMPARE(node(7)->Height(), 121.0);
        QCOMPARE(node(12)->Height(), 81.0);
        QCOMPARE(node(5)->Height(), 38.0 + (81 + 2) + 3);
        QCOMPARE(node(8)->Height(), 38.0);
        // Sub-branches sit 6 in from the sides and start 37 + 1 below the top.
        const QRectF outer = node(7)->BoundsRect();
        const QRectF inner = node(8)->BoundsRect();
        QCOMPARE(inner.left() - outer.left(), 6.0);
        QCOMPARE(outer.right() - inner.right(), 6.0);
        QCOMPARE(inner.top() - outer.top(), 38.0);
        QCOMPARE(node(9)->BoundsRect().top() - inner.bottom(), 2.0);
        // Siblings keep the row order; the display order is kept on the node.
        QCOMPARE(tree()->ScrollBar->TopEntries().first(), node(5));
        QCOMPARE(node(5)->TagFloat, 3.0);
        QCOMPARE(node(5)->kind, 0);
        // An unknown parent hides the row and all below it; an empty one is the top.
        QVERIFY(!node(99));
        QVERIFY(!node(100));
        QCOMPARE(node(3)->Container(), nullptr);
        QCOMPARE(node(3)->TagFloat, 0.0);
        // The list's branch is selected; the login's branch is sent as text.
        QCOMPARE(tree()->selected, node(8));
        QVERIFY(calls(QStringLiteral("select|")).contains(QStringLiteral("select|-1")));
    }

    void paintsTheSelectedBranchLightBlue()
    {
        const QImage shot = tree()->ScrollBar->Snapshot(node(7)).toImage();
        // Light steel blue around, light blue for the selected sub-branch 8.
        QCOMPARE(shot.pixelColor(2, 2), QColor(0xB0, 0xC4, 0xDE));
        QCOMPARE(shot.pixelColor(3, 45), QColor(0xB0, 0xC4, 0xDE));
        QCOMPARE(shot.pixelColor(10, 45), QColor(0xAD, 0xD8, 0xE6));
        QCOMPARE(shot.pixelColor(10, 85), QColor(0xB0, 0xC4, 0xDE));
    }

    void emptyResultGivesAnEmptyTree()
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_rows")));
        reload();
        QCOMPARE(tree()->ScrollBar->EntryCount(), 0);
        QVERIFY(!tree()->selected);
    }

    // A load that fails is no empty one: the tree keeps its nodes and the line
    // over it says why, the branch names stay as they were, and the log has it.
    // The next load that goes through takes the line away.
    void failedLoadKeepsTheTreeAndTheNamesAndSaysWhy()
    {
        const auto update = [this] {
            rightPress(at(node(7)));
            choose(tree()->pmBranchesItem, tree()->miBranchUpdate);
            QTRY_VERIFY(!tree()->TimerStart->isActive());
            QVERIFY(TestWindows::waitForTasks());
        };
        update();
        QCOMPARE(frmStart->branches_list.value(QStringLiteral("7")), QStringLiteral("Склад"));
        QVERIFY(tree()->TreeMessage->isHidden());

        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO fx_refuse VALUES (1)")));
        update();
        QCOMPARE(calls(QStringLiteral("select|")).size(), 5);
        QVERIFY(node(7));
        QCOMPARE(node(40)->Container(), node(12));
        QCOMPARE(frmStart->branches_list.value(QStringLiteral("7")), QStringLiteral("Склад"));
        QVERIFY(tree()->TreeMessage->isVisible());
        QCOMPARE(tree()->TreeMessage->text(), QStringLiteral("Ошибка. branches refused"));
        QVERIFY(!TestWindows::logLines(QStringLiteral("Подразделы не загружены: branches refused"))
                     .isEmpty());

        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_refuse")));
        update();
        QVERIFY(tree()->TreeMessage->isHidden());
        QVERIFY(node(7));
    }

    void refreshesCloseTogetherGiveOneReload()
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_calls")));
        tree()->Refresh();
        QTest::qWait(100);
        tree()->Refresh();
        QTRY_VERIFY(!tree()->TimerStart->isActive());
        QVERIFY(TestWindows::waitForTasks());
        QTest::qWait(300);
        QCOMPARE(calls(QStringLiteral("select|")).size(), 1);
        // A reload after the list's branch left the tree selects nothing.
        frmStart->branch_id = 1000;
        reload();
        QVERIFY(!tree()->selected);
    }

    void clicks_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("slide");  // how far the release lies from the press
        QTest::addColumn<int>("branch"); // the list's branch afterwards
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<bool>("selects");
        QTest::newRow("another branch switches the list") << 7 << 0 << 0 << 7 << true << true;
        QTest::newRow("quick click on the list's branch hides the panel")
            << 8 << 0 << 0 << 8 << false << true;
        QTest::newRow("held 100 ms on the list's branch only selects")
            << 8 << 100 << 0 << 8 << true << true;
        QTest::newRow("release 15 away is no click") << 7 << 0 << 15 << 8 << true << false;
        QTest::newRow("release 14 away is a click") << 7 << 0 << 14 << 7 << true << true;
    }
    void clicks()
    {
        QFETCH(int, target);
        QFETCH(int, heldMs);
        QFETCH(int, slide);
        QFETCH(int, branch);
        QFETCH(bool, panelShown);
        QFETCH(bool, selects);
        const QPoint p = at(node(target));
        onTree.press(p);
        QCOMPARE(tree()->selected, node(8)); // a press alone selects nothing
        tree()->myDownTime = tree()->myDownTime.addMSecs(-heldMs);
        onTree.release(p + QPoint(0, slide));
        QCOMPARE(frmStart->branch_id, branch);
        QCOMPARE(frmStart->actShowBranches->isChecked(), panelShown);
        QCOMPARE(tree()->selected, selects ? node(target) : node(8));
        QCOMPARE(tree()->myDownPoint, QPointF(-100000, -100000));
        // A release after a press on the background is no click either.
        onTree.press(background());
        onTree.release(p);
        QVERIFY(!tree()->selected);
    }

    void backgroundPressClearsTheSelection()
    {
        onTree.press(background());
        onTree.release(background());
        QVERIFY(!tree()->selected);
        QCOMPARE(tree()->selectedprev, node(8));
        QCOMPARE(frmStart->branch_id, 8);
        const QImage shot = tree()->ScrollBar->Snapshot(node(8)).toImage();
        QCOMPARE(shot.pixelColor(3, 3), QColor(0xB0, 0xC4, 0xDE));
    }

    void rights_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("target"); // 0: no node selected
        QTest::addColumn<QString>("allowEdit");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("administrator, no node") << true << 0 << "8" << true;
        QTest::newRow("administrator, any node") << true << 5 << "8" << true;
        QTest::newRow("user, empty") << false << 5 << "" << true;
        QTest::newRow("user, own branch") << false << 5 << "7" << true;
        QTest::newRow("user, 07") << false << 5 << "07" << false;
        QTest::newRow("user, blank and 7") << false << 5 << " 7" << false;
        QTest::newRow("user, other branch") << false << 5 << "8" << false;
        QTest::newRow("user, no node") << false << 0 << "" << false;
    }
    void rights()
    {
        QFETCH(bool, admin);
        QFETCH(int, target);
        QFETCH(QString, allowEdit);
        QFETCH(bool, enabled);
        frmStart->auth_isadmin = admin;
        frmStart->auth_branch = 7;
        node(5)->allow_edit = allowEdit;
        if (target) {
            rightPress(at(node(target)));
            QTRY_VERIFY(tree()->pmBranchesItem->isVisible());
            for (QAction *item :
                 {tree()->miBranchAddInside, tree()->miBranchRename, tree()->miBranchDelete})
                QCOMPARE(item->isEnabled(), enabled);
            QVERIFY(tree()->miBranchUpdate->isEnabled());
            tree()->pmBranchesItem->close();
        } else {
            rightPress(background());
            QContextMenuEvent menu(QContextMenuEvent::Mouse, background(),
                                   tree()->ScrollBar->viewport()->mapToGlobal(background()));
            QApplication::sendEvent(tree()->ScrollBar->viewport(), &menu);
            QTRY_VERIFY(tree()->pmBranches->isVisible());
            QCOMPARE(tree()->MenuItemAdd->isEnabled(), enabled);
            QVERIFY(tree()->MenuItemUpdate->isEnabled());
            tree()->pmBranches->close();
        }
    }

    void rightPressSelectsTheNodeItsMenuActsOn()
    {
        rightPress(at(node(66)));
        QCOMPARE(tree()->selected, node(66));
        // Deleting from that menu asks about the node clicked.
        choose(tree()->pmBranchesItem, tree()->miBranchDelete);
        QVERIFY(tree()->ConfirmDialog);
        QCOMPARE(tree()->ConfirmDialog->text(), QStringLiteral("Удалить \"Сбой\"?"));
        tree()->ConfirmDialog->button(QMessageBox::Cancel)->click();
    }

    void deletion()
    {
        // A branch with sub-branches is refused and nothing is sent.
        QString message;
        TestWindows::answerNextMessage(&message);
        rightPress(at(node(7)));
        choose(tree()->pmBranchesItem, tree()->miBranchDelete);
        QCOMPARE(message, QStringLiteral("Ошибка. Содержит дочерние элементы"));
        QVERIFY(!tree()->ConfirmDialog);

        // Cancel sends nothing.
        rightPress(at(node(9)));
        choose(tree()->pmBranchesItem, tree()->miBranchDelete);
        QCOMPARE(tree()->ConfirmDialog->text(), QStringLiteral("Удалить \"Выдача\"?"));
        tree()->ConfirmDialog->button(QMessageBox::Cancel)->click();
        QTest::qWait(100);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(calls(QStringLiteral("remove")), QStringList{});

        // OK removes it with the login; the reload follows the server's answer.
        frmStart->AddLog(QStringLiteral("-"));
        rightPress(at(node(9)));
        choose(tree()->pmBranchesItem, tree()->miBranchDelete);
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!node(9));
        QCOMPARE(calls(QStringLiteral("remove")), QStringList{"remove|3|tok|9"});
        QVERIFY(!tree()->selected);
        QVERIFY(tree()->TimerStart->isActive());
        // Before the reload, the box that held it already fits what is left,
        // and so does everything below it.
        QCOMPARE(node(7)->Height(), 38.0 + 40 + 3);
        tree()->ScrollBar->Realign();
        QCOMPARE(node(7)->BoundsRect().height(), 81.0);
        QCOMPARE(node(66)->BoundsRect().top() - node(7)->BoundsRect().bottom(), 2.0);
        QVERIFY(TestWindows::waitForTasks());
        reload();
        QVERIFY(!node(9));
        QCOMPARE(node(7)->Height(), 38.0 + 40 + 3);
        QTRY_VERIFY(!TestWindows::logLines(QStringLiteral("Подразделы загружены")).isEmpty());
    }

    // A removal the server refuses keeps its node and shows the server's message.
    void refusedRemovalIsShown()
    {
        QString message;
        const QPointer<TMyBranch> refused = node(66);
        rightPress(at(node(66)));
        choose(tree()->pmBranchesItem, tree()->miBranchDelete);
        TestWindows::answerNextMessage(&message);
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(message, QStringLiteral("Ошибка. remove refused"));
        QVERIFY(refused);
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(!TestWindows::logLines(QStringLiteral("remove refused")).isEmpty());
    }

    // Two loads under way at once whose answers come in the wrong order: the
    // older answer never replaces the newer one.
    void olderLoadNeverReplacesANewerOne()
    {
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM fx_calls; "
                                          "INSERT INTO fx_delay VALUES (1.5)")));
        tree()->ShowTreeBranches();
        QTRY_COMPARE(calls(QStringLiteral("select|")).size(), 1);
        QVERIFY(m_db->exec(QStringLiteral(
            "INSERT INTO fx_rows (parent, rec_no, orderby, path, title, info1, info2, "
            "allow_read, allow_edit) VALUES (0, 77, 0, '77.', 'Новый', '', '', '', '')")));
        tree()->ShowTreeBranches();
        QTRY_VERIFY(node(77));
        QVERIFY(TestWindows::waitForTasks());
        QVERIFY(node(77));
    }

    void dragStartsOnTheSelectedNodePast15pxWithCtrl()
    {
        const QPoint p = at(node(8), 60, 10);
        // Without Ctrl nothing is dragged.
        onTree.press(p);
        onTree.moveTo(p + QPoint(0, 40));
        onTree.release(p + QPoint(0, 40));
        QVERIFY(m_drags.isEmpty());
        // A node that is not selected is not dragged.
        const QPoint q = at(node(9), 60, 10);
        onTree.press(q, Qt::LeftButton, Qt::ControlModifier);
        onTree.moveTo(q + QPoint(0, 30), Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(m_drags.isEmpty());
        onTree.release(q + QPoint(0, 30));

        onTree.press(p, Qt::LeftButton, Qt::ControlModifier);
        onTree.moveTo(p + QPoint(9, 12), Qt::LeftButton, Qt::ControlModifier); // exactly 15
        QVERIFY(m_drags.isEmpty());
        onTree.moveTo(p + QPoint(9, 13), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(m_drags.size(), 1);
        QDrag *drag = m_drags.first();
        QCOMPARE(tree()->DragSource(drag->mimeData()), node(8));
        QCOMPARE(drag->mimeData()->data(TMyItemMimeData::Format), QByteArray("8"));
        QCOMPARE(drag->pixmap().deviceIndependentSize().toSize(),
                 node(8)->BoundsRect().size().toSize());
    }

    void dragOverAnswers_data()
    {
        QTest::addColumn<int>("source"); // -1: an entry of the main list
        QTest::addColumn<int>("target"); // 0: the background
        QTest::addColumn<bool>("accepted");
        QTest::newRow("onto itself") << 5 << 5 << false;
        QTest::newRow("onto a sub-branch") << 5 << 12 << false;
        QTest::newRow("onto a sub-branch two down") << 5 << 40 << false;
        QTest::newRow("onto its parent") << 12 << 5 << false;
        QTest::newRow("top level onto top level") << 5 << 7 << true;
        QTest::newRow("sub-branch onto another top level") << 12 << 7 << true;
        QTest::newRow("sub-branch onto its grandparent") << 40 << 5 << true;
        QTest::newRow("onto the background") << 12 << 0 << false;
        QTest::newRow("a list entry onto a node") << -1 << 7 << false;
        QTest::newRow("a list entry onto the background") << -1 << 0 << false;
    }
    void dragOverAnswers()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(bool, accepted);
        TMyItem *entry = nullptr;
        if (source < 0) {
            entry = frmStart->AddListItem(1);
            entry->kind = 2;
            entry->branch = 5;
        }
        auto data = source < 0 ? dragOf(entry, frmStart->ScrollBar) : dragOf(node(source));
        const QPoint p = target ? at(node(target), 20, 8) : background();
        QCOMPARE(onTree.dragOver(data.get(), p), accepted);
        if (!accepted) {
            QCOMPARE(onTree.drop(data.get(), p), false);
            QVERIFY(!tree()->ConfirmDialog);
        }
    }

    void moveIsConfirmedThenSentAndLogged()
    {
        auto data = dragOf(node(12));
        QVERIFY(onTree.dragOver(data.get(), at(node(7), 20, 8)));
        QVERIFY(onTree.drop(data.get(), at(node(7), 20, 8)));
        QCOMPARE(tree()->ConfirmDialog->text(),
                 QStringLiteral("Переместить \"Группа\" в \"Склад\"?"));
        QCOMPARE(tree()->ConfirmDialog->textFormat(), Qt::PlainText);
        tree()->ConfirmDialog->button(QMessageBox::Cancel)->click();
        QTest::qWait(100);
        QVERIFY(TestWindows::waitForTasks());
        QCOMPARE(calls(QStringLiteral("move")), QStringList{});

        QVERIFY(onTree.drop(data.get(), at(node(7), 20, 8)));
        // A reload while the question is open changes nothing of what moves.
        reload();
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(TestWindows::logLines(QStringLiteral("Перемещение")),
                     QStringList{"Перемещение структуры (branch=12 set branch7)"});
        QCOMPARE(calls(QStringLiteral("move")), QStringList{"move|12|7"});
        // The tree and the branch titles reload.
        QVERIFY(tree()->TimerStart->isActive());
        QTRY_VERIFY(!TestWindows::logLines(QStringLiteral("Подразделы загружены")).isEmpty());
    }

    // A move the server refuses is told with its message; the tree shows the
    // branch where the server left it.
    void refusedMoveIsShown()
    {
        auto data = dragOf(node(12));
        QVERIFY(onTree.drop(data.get(), at(node(3), 20, 8)));
        QString message;
        TestWindows::answerNextMessage(&message);
        tree()->ConfirmDialog->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(message, QStringLiteral("Ошибка. move refused"));
        QCOMPARE(TestWindows::logLines(QStringLiteral("Перемещение")),
                 QStringList{"Перемещение структуры (branch=12 set branch3)"});
        QVERIFY(TestWindows::waitForTasks());
        reload();
        QCOMPARE(node(12)->Container(), node(5));
    }
};

QTEST_MAIN(tst_Branches)
#include "tst_branches.moc"
