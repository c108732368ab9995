// Fetching the conversation: the poll and the bubbles of new messages.

#include "chat/TfrmChat.h"

#include "chat/ChatRules.h"
#include "connect/ServerCall.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/AppLog.h"
#include "platform/db/Query.h"

#include <QLabel>
#include <QWidget>

#include <cmath>

void TfrmChat::TimerCheckMessagesTimer()
{
    // A fetch still waiting on the server answers for this interval too.
    if (m_fetch && !m_fetch->isFinished())
        return;
    // After a failed fetch every tick tries again, not only the one 6 minutes on.
    if (m_fetchFailed || ChatRules::PollDue(lastfetch, Now()))
        Fetch(BackgroundTask::Poll);
}

void TfrmChat::ShowNewMessages()
{
    Fetch(BackgroundTask::Call);
}

void TfrmChat::Fetch(BackgroundTask::Kind kind)
{
    const QDateTime started = Now();
    const QDateTime from = lastupdate;
    lastfetch = started;
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int sid = comm_id;
    const QString failedBefore = m_fetchError;
    m_fetch = ServerCall::start(
        this,
        [=](TaskQuery &task) {
            // Tried again at every tick while it fails: the log keeps one line
            // while it fails the same way.
            task.LogFailuresWith([failedBefore](const QString &error) {
                if (error != failedBefore)
                    AppLog::add(error);
            });
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL chat_get(:uid,:pid,:sid,:dt);"));
            task.bindLogin(uid, pid);
            query.bindInteger(QStringLiteral("sid"), sid);
            query.bindDateTime(QStringLiteral("dt"), from);
            query.open();
            std::vector<TChatRow> rows;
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
            return rows;
        },
        [started](TfrmChat &self, CallOutcome<std::vector<TChatRow>> outcome) {
            if (outcome.ok())
                self.FetchDone(*outcome.value, started);
            else
                self.FetchFailed(FailureText(outcome.error), outcome.logged);
        },
        kind);
}

void TfrmChat::FetchDone(const std::vector<TChatRow> &rows, const QDateTime &started)
{
    m_fetchFailed = false;
    m_fetchError.clear();
    LabelNotLoaded->hide();
    // The next fetch asks from this one's start. A failed fetch leaves the time
    // as it was, so its interval is asked for again.
    if (lastupdate < started)
        lastupdate = started;
    if (!rows.empty())
        AddMessages(rows);
}

void TfrmChat::FetchFailed(const QString &error, const QString &logged)
{
    m_fetchFailed = true;
    m_fetchError = logged;
    LabelNotLoaded->setText(QStringLiteral("Не удалось загрузить сообщения: ") + error);
    LabelNotLoaded->show();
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
    LayoutBottom->move(0, int(std::ceil(current_y)));
    UpdateAreaSize();
    Messages->setUpdatesEnabled(true);
    ScrollToEnd();
    Messages->update();
}
