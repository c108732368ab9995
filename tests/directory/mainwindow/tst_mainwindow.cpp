/*
 * Checks the main window without a server: which actions and menu items are enabled for each mix
 * of connection, login and selection; that menus and actions judge their rule again at the moment
 * they open or run; how a close waits for background tasks while events go on; the log's newest
 * lines; the search box's keys; and the icon-font glyphs. Each test gets fresh windows from init,
 * which cleanup destroys. setConnection stands for a usable or unusable connection only through
 * the template it hands to frmConnect.
 */
#include "connect/TfrmConnect.h"
#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"
#include "support/TestWindows.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

class tst_MainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindows> m_windows;

    // A template with a server but an empty database name is what the rows below treat as no
    // connection: in those rows ListUpdate is never expected to be enabled.
    static void setConnection(bool usable)
    {
        db::ConnectionSettings s;
        s.server = QStringLiteral("db.example");
        s.database = usable ? QStringLiteral("velmo") : QString();
        frmConnect->SetTemplate(s);
    }

private Q_SLOTS:
    void init()
    {
        m_windows = std::make_unique<TestWindows>();
        TestWindows::create();
    }

    void cleanup() { TestWindows::destroy(); }

    // Each row gives whether the connection is usable, the admin flag, auth_id (rows with -1 are
    // the "nobody" rows), what is selected ("item", "header" or "none"), the entry's ischat, the
    // space-separated actions expected to be enabled, and whether the import action is visible.
    void actionsFollowLoginSelectionAndConnection_data()
    {
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("authId");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<int>("ischat");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<bool>("importShown");
        // The names are action object names without their first three letters, as the loop below
        // builds them: actListAdd becomes ListAdd.
        const QString all = QStringLiteral("ListAdd ListRename ListDelete ListUpdate KindSettings "
                                           "Chat ImportList ExportList UserSettings ShowBranches");
        const QString user = QStringLiteral("ListUpdate KindSettings ExportList UserSettings "
                                            "ShowBranches");
        QTest::newRow("nothing usable, nobody, nothing selected")
            << false << false << -1 << "none" << 0 << "" << false;
        QTest::newRow("no connection: admin with a chat entry")
            << false << true << 5 << "item" << 1 << "ListRename ListDelete Chat" << true;
        QTest::newRow("no connection: nobody with an entry")
            << false << false << -1 << "item" << 1 << "LogAs" << false;
        QTest::newRow("admin with a chat entry") << true << true << 5 << "item" << 1 << all << true;
        QTest::newRow("admin with a header") << true << true << 5 << "header" << 0
                                             << "ListAdd ListUpdate KindSettings ImportList "
                                                "ExportList UserSettings ShowBranches"
                                             << true;
        // An entry with ischat 1 adds Chat to the user's set; the next row, with ischat 2, leaves
        // the set as it is.
        QTest::newRow("user with a chat entry")
            << true << false << 5 << "item" << 1 << "Chat " + user << false;
        QTest::newRow("user with an entry of ischat 2")
            << true << false << 5 << "item" << 2 << user << false;
        QTest::newRow("user, nothing selected")
            << true << false << 5 << "none" << 0 << user << false;
        // LogAs is expected only in rows where nobody is logged in and an entry is selected.
        QTest::newRow("nobody with an entry")
            << true << false << -1 << "item" << 1
            << "ListUpdate KindSettings LogAs ExportList ShowBranches" << false;
        QTest::newRow("nobody with a header") << true << false << -1 << "header" << 0
                                              << "ListUpdate KindSettings ExportList "
                                                 "ShowBranches"
                                              << false;
    }
    void actionsFollowLoginSelectionAndConnection()
    {
        QFETCH(bool, usable);
        QFETCH(bool, admin);
        QFETCH(int, authId);
        QFETCH(QString, selection);
        QFETCH(int, ischat);
        QFETCH(QString, enabled);
        QFETCH(bool, importShown);
        setConnection(usable);
        frmStart->auth_isadmin = admin;
        frmStart->auth_id = authId;
        if (selection == QLatin1String("item")) {
            // The entry is made selected directly rather than by a click, so UpdateActions sees it
            // without any event in between.
            TMyItem *e = frmStart->AddListItem(12);
            e->ischat = ischat;
            frmStart->selected = e;
        } else if (selection == QLatin1String("header")) {
            frmStart->selected = frmStart->AddBranchHeader(1, QStringLiteral("Отдел"));
        }
        frmStart->UpdateActions();
        QStringList on;
        for (QAction *a : {frmStart->actListAdd, frmStart->actListRename, frmStart->actListDelete,
                           frmStart->actListUpdate, frmStart->actKindSettings, frmStart->actChat,
                           frmStart->actLogAs, frmStart->actImportList, frmStart->actExportList,
                           frmStart->actUserSettings, frmStart->actShowBranches}) {
            // mid(3) drops the "act" prefix so the names match the row's list.
            if (a->isEnabled())
                on << a->objectName().mid(3);
        }
        // Both lists are sorted so the order of names in a row does not matter; SkipEmptyParts
        // turns an empty string into an empty list.
        QStringList expected = enabled.split(u' ', Qt::SkipEmptyParts);
        expected.sort();
        on.sort();
        QCOMPARE(on, expected);
        QCOMPARE(frmStart->actImportList->isVisible(), importShown);
        // These five are expected enabled in every row, whatever the connection, login or
        // selection.
        for (QAction *a :
             {frmStart->actConnectSettings, frmStart->actExportToClipboard,
              frmStart->actCopyToClipboard, frmStart->actShowMessages, frmStart->actShowMenu})
            QVERIFY(a->isEnabled());
        // The menu items stand for their actions.
        QCOMPARE(frmStart->miChat->isEnabled(), frmStart->actChat->isEnabled());
        // MenuItem1 is shown exactly when import is, and MenuItem3 is enabled exactly when
        // UserSettings is.
        QCOMPARE(frmStart->MenuItem1->isVisible(), importShown);
        QCOMPARE(frmStart->MenuItem3->isEnabled(), frmStart->actUserSettings->isEnabled());
    }

    // UpdateActions with no connection leaves MenuItem10 disabled; the list menu's aboutToShow
    // judges it again after the connection came back, and triggering it clears every entry and
    // starts TimerStart.
    void menusShowTheStateOfTheMomentTheyOpen()
    {
        frmStart->AddListItem(1);
        setConnection(false);
        frmStart->UpdateActions();
        QVERIFY(!frmStart->MenuItem10->isEnabled());
        setConnection(true);
        Q_EMIT frmStart->pmList->aboutToShow();
        QVERIFY(frmStart->MenuItem10->isEnabled());
        QCOMPARE(frmStart->MenuItem3->text(), QStringLiteral("Персональные настройки"));
        // Choosing "Обновить" is a full refresh.
        frmStart->MenuItem10->trigger();
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 0);
        QVERIFY(frmStart->TimerStart->isActive());
    }

    // actListUpdate was enabled while the connection was usable; RunAction checks the rule again
    // after the connection is gone, so the one entry stays and no reload is started.
    void actionRunsOnlyWhenItsRuleHoldsNow()
    {
        // The state shown is stale: the rule is judged again when the action runs.
        setConnection(true);
        frmStart->UpdateActions();
        frmStart->AddListItem(1);
        setConnection(false);
        frmStart->RunAction(frmStart->actListUpdate);
        QCOMPARE(frmStart->ScrollBar->EntryCount(), 1);
        QVERIFY(!frmStart->TimerStart->isActive());
    }

    // The task sleeps 700 ms, hands a step to the UI thread, then sleeps 400 ms, so a close that
    // really waited cannot return before about 1100 ms. The 200 ms timer proves events ran during
    // the wait while the window was still visible, and after the close both timers are stopped.
    void closeWaitsForTasksAndKeepsEventsFlowing()
    {
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        bool stepRan = false;
        bool timerRan = false;
        bool shownWhileWaiting = false;
        QPointer<QObject> context(frmStart);
        // The task hands its step over half-way: a close that blocked the thread
        // without running hand-offs would never end.
        BackgroundTask::start([&, context] {
            QThread::msleep(700);
            BackgroundTask::syncToUi(context, [&] { stepRan = true; });
            QThread::msleep(400);
        });
        QTimer::singleShot(200, frmStart, [&] {
            timerRan = true;
            shownWhileWaiting = frmStart->isVisible();
        });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(frmStart->close());
        // The bound is 1000 ms, below the 1100 ms the task sleeps in all.
        QVERIFY(clock.elapsed() >= 1000);
        QVERIFY(stepRan);
        QVERIFY(timerRan);
        QVERIFY(shownWhileWaiting);
        QVERIFY(!frmStart->isVisible());
        QVERIFY(!frmStart->TimerCheckMess->isActive());
        QVERIFY(!frmStart->TimerStart->isActive());
    }

    // A close within the 200 ms after a connection change: the start-up chain
    // that change scheduled does not run, and the poll does not start again.
    void closeBeforeTheStartUpChainStartsNothing()
    {
        frmStart->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmStart));
        // Port 1 on the local host makes a real connection change; starting frmConnect's
        // TimerStart by hand schedules the start-up chain that the close must cancel.
        db::ConnectionSettings s;
        s.server = QStringLiteral("127.0.0.1");
        s.port = 1;
        s.database = QStringLiteral("velmo");
        frmConnect->SetTemplate(s);
        frmConnect->TimerStart->start();
        QVERIFY(frmStart->close());
        // 400 ms outlasts the 200 ms window, so anything the chain started would show in the poll
        // timer or in tasks.
        QTest::qWait(400);
        QVERIFY(!frmStart->TimerCheckMess->isActive());
        QVERIFY(frmStart->tasks.isEmpty());
    }

    // A task that throws still counts as finished, and with nothing left running the close returns
    // in under 400 ms.
    void closeWithoutTasksIsImmediate()
    {
        frmStart->show();
        BackgroundTask::start([] { throw std::runtime_error("failed task"); });
        QTRY_VERIFY(frmStart->tasks.first()->isFinished());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(frmStart->close());
        QVERIFY(clock.elapsed() < 400);
    }

    // 55 lines and one empty call are logged; the box shows 50 lines, "строка 6" to "строка 55",
    // so the five oldest drop and the empty call is not the last line shown. Each line carries a
    // prefix before ": ".
    void logShowsTheNewest50Lines()
    {
        for (int i = 1; i <= 55; ++i)
            frmStart->AddLog(QStringLiteral("строка %1").arg(i));
        frmStart->AddLog(QString());
        QString shown;
        // The zero-time timer fires inside the message box's modal loop, reads the box and accepts
        // it, which lets trigger return.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->accept();
        });
        frmStart->MenuItem6->trigger();
        const QStringList lines = shown.split(u'\n');
        QCOMPARE(lines.size(), 50);
        QVERIFY(lines.first().endsWith(QStringLiteral(": строка 6")));
        QVERIFY(lines.last().endsWith(QStringLiteral(": строка 55")));
    }

    // Escape clears the box both when it has focus and when it reaches the window; the second
    // clear also leaves TimerStart running.
    void searchKeys()
    {
        frmStart->editSearch->setText(QStringLiteral("abc"));
        QTest::keyClick(frmStart->editSearch, Qt::Key_Escape);
        QVERIFY(frmStart->editSearch->text().isEmpty());
        // Keys that reach the window itself go to the search box.
        QTest::keyClick(frmStart, Qt::Key_X);
        QCOMPARE(frmStart->editSearch->text(), QStringLiteral("x"));
        QTest::keyClick(frmStart, Qt::Key_Escape);
        QVERIFY(frmStart->editSearch->text().isEmpty());
        QVERIFY(frmStart->TimerStart->isActive());
    }

    // The image count and the two 16×16 icons are checked before the skip, so they hold without
    // the font. Each glyph must be 50×50 with a transparent corner and more than 50 of its 2500
    // pixels above alpha 128, and the first two must differ.
    void glyphsFromTheIconFont()
    {
        QCOMPARE(frmStart->Images.size(), 15);
        QCOMPARE(frmStart->icon_email.size(), QSize(16, 16));
        QCOMPARE(frmStart->icon_messager.size(), QSize(16, 16));
        if (!QFontDatabase::families().contains(QStringLiteral("Font Awesome 6 Free")))
            QSKIP("the icon font is not installed");
        for (const QImage &image : frmStart->Images) {
            QCOMPARE(image.size(), QSize(50, 50));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            int inked = 0;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 50; ++x)
                    inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            QVERIFY(inked > 50);
        }
        QVERIFY(frmStart->Images.at(0) != frmStart->Images.at(1));
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
