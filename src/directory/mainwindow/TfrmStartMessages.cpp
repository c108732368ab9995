// The side menu's items, the unread-message poll and the inbox.

#include "directory/mainwindow/TfrmStart.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/list/MessageCounts.h"
#include "directory/list/TMyList.h"
#include "platform/db/Query.h"
#include "scanner/TfrmCodeScanner.h"

#include <QListWidget>

void TfrmStart::menuMessagesClick()
{
    HideMenu();
    RunAction(actShowMessages);
}

void TfrmStart::menuScanerClick()
{
    HideMenu();
    TfrmCodeScanner::Open(this);
}

void TfrmStart::menuConferenceClick()
{
    HideMenu();
}

void TfrmStart::menuKindsClick()
{
    RunAction(actKindSettings);
}

void TfrmStart::menuPersonalSettingsClick()
{
    HideMenu();
    RunAction(actUserSettings);
}

void TfrmStart::menuConnectClick()
{
    RunAction(actConnectSettings);
}

void TfrmStart::actShowMessagesExecute()
{
    ShowListWithMessages();
}

void TfrmStart::TimerCheckMessTimer()
{
    CheckMessages();
    // A server that was away when the program started may be back.
    if (frmConnect)
        frmConnect->ResumeStartup();
}

void TfrmStart::CheckMessages()
{
    // On a stalled server the answer of a poll still waiting would be stale
    // anyway; polls piling up would hold up the list loads and sends behind them.
    if (m_countPoll && !m_countPoll->isFinished())
        return;
    const int uid = auth_id;
    const QString pid = auth_pid;
    m_countPoll = ServerCall::start(
        this,
        [uid, pid](TaskQuery &task) {
            // The step logs a failure, once for as long as it lasts: the poll
            // comes every 3 s.
            task.LogFailuresWith([](const QString &) {});
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL chat_count(:uid,:pid);"));
            task.bindLogin(uid, pid);
            query.open();
            QList<QPair<QString, QString>> rows;
            for (query.first(); !query.eof(); query.next())
                rows.append({query.fieldByName(QStringLiteral("sender")).asString(),
                             query.fieldByName(QStringLiteral("cnt")).asString()});
            return rows;
        },
        [](TfrmStart &w, CallOutcome<QList<QPair<QString, QString>>> outcome) {
            if (outcome.ok())
                w.ApplyCountPoll(*outcome.value);
            else
                w.ShowCountPollFailure(outcome.error, outcome.logged);
        },
        BackgroundTask::Poll);
}

void TfrmStart::ApplyCountPoll(const QList<QPair<QString, QString>> &rows)
{
    m_countPollFailure.clear();
    // The server answers: a list that it did not give before is asked for again.
    RetryFailedListLoad();
    const bool hadCounts = !messagecount.isEmpty();
    const bool stored = MessageCounts::apply(messagecount, messagetotal, rows);
    // Counts that went away must not stay painted either.
    if (stored || hadCounts)
        ScrollBar->viewport()->update();
    SetMenuDetail(menuMessages, MessageCounts::detail(messagetotal));
    Menu->viewport()->update();
}

void TfrmStart::ShowCountPollFailure(const QString &message, const QString &logged)
{
    // No answer is not "no messages": the counts of the last answer stay, and
    // the side menu says why no newer ones come.
    if (logged != m_countPollFailure) {
        m_countPollFailure = logged;
        AddLog(logged);
    }
    SetMenuDetail(menuMessages, QStringLiteral("Ошибка. ") + message);
    Menu->viewport()->update();
}

void TfrmStart::ShowListWithMessages()
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    LoadListInBackground([=](TaskQuery &task) {
        task.query.setSQL(QStringLiteral("CALL list_select_mess(:uid,:pid);"));
        task.bindLogin(uid, pid);
    });
}

void TfrmStart::UpdateMenuItems()
{
    const bool conn = frmConnect && frmConnect->CanConnect();
    const auto enable = [](QListWidgetItem *item, bool on) {
        item->setFlags(on ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    };
    Menu->clearSelection();
    Menu->setCurrentItem(nullptr);
    enable(menuConference, false);
    enable(menuPersonalSettings, !auth_title.isEmpty());
    enable(menuMessages, !auth_title.isEmpty());
    SetMenuDetail(menuPersonalSettings, auth_title);
    enable(menuScaner, conn);
    enable(menuMore, conn);
    menuMore->setHidden(!(conn && auth_isadmin));
    SetMenuDetail(menuConnect, frmConnect ? frmConnect->server_auto : QString());
}
