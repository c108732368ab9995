// The side menu's items, the unread-message poll and the inbox.

#include "TfrmStart.h"

#include "BackgroundCall.h"
#include "MessageCounts.h"
#include "TMyList.h"
#include "TaskQuery.h"
#include "TfrmCodeScanner.h"
#include "TfrmConnect.h"
#include "db/DbError.h"
#include "db/Query.h"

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
}

void TfrmStart::CheckMessages()
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    QPointer<QObject> context(this);
    AddTask(BackgroundTask::start([=] {
        TaskQuery task;
        db::Query &query = task.query;
        QList<QPair<QString, QString>> rows;
        try {
            query.setSQL(QStringLiteral("CALL chat_count(:uid,:pid);"));
            task.bindLogin(uid, pid);
            query.open();
            for (query.first(); !query.eof(); query.next())
                rows.append({query.fieldByName(QStringLiteral("sender")).asString(),
                             query.fieldByName(QStringLiteral("cnt")).asString()});
        } catch (const db::DbError &e) {
            // A result of the wrong shape; server errors were logged already.
            rows.clear();
            if (frmStart)
                frmStart->AddLog(e.message());
        } catch (...) {
            rows.clear();
        }
        BackgroundTask::syncToUi(context, [&] {
            auto *w = static_cast<TfrmStart *>(context.data());
            const bool hadCounts = !w->messagecount.isEmpty();
            const bool stored = MessageCounts::apply(w->messagecount, w->messagetotal, rows);
            // Counts that went away must not stay painted either.
            if (stored || hadCounts)
                w->ScrollBar->viewport()->update();
            SetMenuDetail(w->menuMessages, MessageCounts::detail(w->messagetotal));
            w->Menu->viewport()->update();
        });
    }));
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
