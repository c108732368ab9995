// Fetching the conversation: the poll and the bubbles of new messages.

#include "TfrmChat.h"

#include "BackgroundCall.h"
#include "ChatRules.h"
#include "TaskQuery.h"
#include "TfrmStart.h"
#include "db/Query.h"

void TfrmChat::TimerCheckMessagesTimer()
{
    if (ChatRules::PollDue(lastfetch, Now()))
        ShowNewMessages();
}

void TfrmChat::ShowNewMessages()
{
    const QDateTime started = Now();
    const QDateTime from = lastupdate;
    lastfetch = started;
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int sid = comm_id;
    QPointer<QObject> context(this);
    QPointer<TfrmChat> self(this);
    frmStart->AddTask(BackgroundTask::start([=] {
        std::vector<TChatRow> rows;
        TaskQuery task;
        db::Query &query = task.query;
        try {
            query.setSQL(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("sid"), sid);
            query.bindDateTime(QStringLiteral("dt"), from);
            query.open();
            rows.reserve(std::size_t(query.recordCount()));
            for (query.first(); !query.eof(); query.next()) {
                TChatRow row;
                row.rec_no = query.fieldByName(QStringLiteral("rec_no")).asInteger();
                row.sender = query.fieldByName(QStringLiteral("sender")).asInteger();
                row.fn = query.fieldByName(QStringLiteral("fn")).asString();
                row.anytext = query.fieldByName(QStringLiteral("anytext")).asString();
                row.dt = query.fieldByName(QStringLiteral("dt")).asDateTime();
                rows.push_back(std::move(row));
            }
        } catch (...) {
            // Logged by the connection. The time asked from stays, so the next
            // fetch asks for this interval again.
            return;
        }
        BackgroundTask::syncToUi(context, [&] {
            if (self->lastupdate < started)
                self->lastupdate = started;
            if (!rows.empty())
                self->AddMessages(rows);
        });
    }));
}

void TfrmChat::AddMessages(const std::vector<TChatRow> &rows)
{
    Messages->setUpdatesEnabled(false);
    for (const TChatRow &row : rows) {
        if (MessageExists(row.rec_no))
            continue;
        CurrentAlign = row.sender == auth_id ? Right : Left;
        if (ChatRules::IsFileMessage(row.fn))
            WriteFileBubble(row.anytext, row.rec_no, row.fn);
        else
            WriteTextBubble(row.anytext, row.rec_no, row.dt);
    }
    LayoutBottom->move(0, current_y);
    UpdateAreaSize();
    Messages->setUpdatesEnabled(true);
    ScrollToEnd();
    Messages->update();
}
