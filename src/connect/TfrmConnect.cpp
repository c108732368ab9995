/*
 * Connects the client to the database and runs its start-up loads in the background. A template of
 * connection settings is kept here. Each task's own connection gets a copy of it with the current
 * UTC offset, through TaskSettings and SetupConnection. ServerCall runs the login, the kinds list
 * and the branch list on those connections, and each step then runs on the user-interface thread
 * and writes into frmStart or into ListOfKind here. The start-up chain keeps the loads still owed
 * in m_startupPending. A step clears its bit only when its call went through, so ResumeStartup
 * starts again just the loads still owed, once none of the previous ones is running.
 */
#include "connect/TfrmConnect.h"

#include "connect/KindFilter.h"
#include "connect/MailLink.h"
#include "connect/ServerCall.h"
#include "connect/TaskQuery.h"
#include "directory/items/PictureSquare.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/AppLog.h"
#include "platform/PictureDecoder.h"
#include "platform/db/Query.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostInfo>
#include <QTimer>
#include <QUrl>

#include <optional>

// The one instance: the constructor sets it, and the destructor clears it only while it still
// points there. The branch step, tied to frmStart, reaches this object through it.
TfrmConnect *frmConnect = nullptr;

TfrmConnect::TfrmConnect(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("frmConnect"));
    frmConnect = this;
    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    // Once started, it fires a single time after 200 ms and runs TimerStartTimer.
    TimerStart->setInterval(200);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, &TfrmConnect::TimerStartTimer);
    // The template has no server or database yet, so CanConnect stays false until SetTemplate is
    // given them.
    DataModuleCreate();
}

TfrmConnect::~TfrmConnect()
{
    DataModuleDestroy();
    if (frmConnect == this)
        frmConnect = nullptr;
}

void TfrmConnect::DataModuleCreate()
{
    ListOfKind.clear();
    db::ConnectionSettings s;
    s.provider = QStringLiteral("mySQL");
    s.port = 3306;
    SetTemplate(s);
}

void TfrmConnect::DataModuleDestroy()
{
    ListOfKind.clear();
    myConnection.close();
}

void TfrmConnect::SetTemplate(const db::ConnectionSettings &settings)
{
    // Only the module's own connection gets the zone now. The template is kept without one, and
    // TaskSettings adds the zone of the moment each call starts, so a change in the clock's offset
    // reaches later calls.
    db::ConnectionSettings own = settings;
    own.timeZone = SessionTimeZone(QDateTime::currentDateTime());
    myConnection.setSettings(own);
    m_templateSettings = settings;
}

db::ConnectionSettings TfrmConnect::TaskSettings() const
{
    db::ConnectionSettings s = m_templateSettings;
    // The server reads chat times in the session's zone, and the client
    // compares them with its own clock.
    s.timeZone = SessionTimeZone(QDateTime::currentDateTime());
    return s;
}

void TfrmConnect::SetupConnection(db::Connection &AUniConn, const db::ConnectionSettings &taken)
{
    AUniConn.setSettings(taken);
    // Replaces any hook the connection had: each failure is logged and marked handled. TaskQuery
    // then chains its own hooks onto this one.
    AUniConn.setErrorHook(&TfrmConnect::myConnectionError);
}

void TfrmConnect::myConnectionError(const QString &message, bool &Fail)
{
    Fail = false;
    AppLog::add(message);
}

QString TfrmConnect::SessionTimeZone(const QDateTime &localNow)
{
    // Seconds become whole minutes with the sign kept. UTC+3 gives 180 and "+03:00"; UTC-5:30
    // gives -330, magnitude 330, and "-05:30".
    const int minutes = localNow.offsetFromUtc() / 60;
    const int magnitude = qAbs(minutes);
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

bool TfrmConnect::CanConnect() const
{
    const db::ConnectionSettings &s = myConnection.settings();
    return !s.server.isEmpty() && !s.database.isEmpty();
}

// ------------------------------------------------------------------ login

QString TfrmConnect::GetPID(int rec_no, const QString &pass)
{
    // The record number comes first, then the password: rec_no 12 with "abc" hashes the bytes of
    // "12abc".
    const QString text = QString::number(rec_no) + pass;
    QByteArray bytes;
    bytes.reserve(text.size());
    // One byte per UTF-16 code unit; what is not ASCII becomes "?", as the
    // stored tokens were made that way.
    for (const QChar c : text)
        bytes.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    // The MD5 digest as 32 lowercase hex characters, sent to the server as the login token in
    // place of the password.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString TfrmConnect::GetFQN()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    // Two backslashes, the domain, a backslash and the user. USERDOMAIN "OFFICE" with USERNAME
    // "ivan" gives \\OFFICE\ivan. USER is read only when USERNAME is empty.
    return QStringLiteral("\\\\") + qEnvironmentVariable("USERDOMAIN") + u'\\' + user;
}

QString TfrmConnect::GetIP()
{
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    // The computer's name, from the environment where it is set, otherwise the host name. This is
    // what auth receives as :ip.
    return name.isEmpty() ? QHostInfo::localHostName() : name;
}

void TfrmConnect::ExecEMail(const QString &email)
{
    // A blank address opens nothing and logs nothing.
    if (email.trimmed().isEmpty())
        return;
    QString why;
    // An empty link means the address was not accepted; `why` then holds the reason that goes to
    // the log.
    const QUrl link = MailLink::FromAddress(email, &why);
    if (link.isEmpty()) {
        // Shown on one line, whatever breaks the address holds.
        QString shown = email.trimmed();
        shown.replace(u'\r', u' ').replace(u'\n', u' ');
        frmStart->AddLog(QStringLiteral("Почта не открыта, ") + why + QStringLiteral(": ") + shown);
        return;
    }
    if (!QDesktopServices::openUrl(link))
        frmStart->AddLog(QStringLiteral("Не удалось передать адрес программе: ") +
                         link.toString(QUrl::FullyEncoded));
}

void TfrmConnect::ExecFile(const QString &filename)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(filename)))
        frmStart->AddLog(QStringLiteral("Не удалось передать файл программе: ") + filename);
}

TMyLogin TfrmConnect::LoginFromRow(const db::Query &query, int rec_no, const QString &pid)
{
    TMyLogin login;
    login.id = rec_no;
    login.pid = pid;
    login.branch = query.fieldByName(QStringLiteral("branch")).asInteger();
    login.title = query.fieldByName(QStringLiteral("title")).asString();
    login.info1 = query.fieldByName(QStringLiteral("info1")).asString();
    login.info2 = query.fieldByName(QStringLiteral("info2")).asString();
    login.email = query.fieldByName(QStringLiteral("email")).asString();
    // Admin only when the column holds exactly 1; any other value gives no admin rights.
    login.isadmin = query.fieldByName(QStringLiteral("isadmin")).asInteger() == 1;
    // The avatar has no minimum size; a blob that is no picture is no avatar,
    // and no reason to refuse the login.
    const db::Field &image = query.fieldByName(QStringLiteral("image"));
    if (!image.isNull())
        login.image = PictureDecoder::Decode(image.asBytes(),
                                             QSize(PictureSquare::Side, PictureSquare::Side));
    return login;
}

TaskHandle TfrmConnect::DoAuth(int rec_no, const QString &pid, AuthDone done)
{
    // Read on the user-interface thread when the call starts, and captured by value into the work.
    const QString fqn = GetFQN();
    return ServerCall::start(
        this,
        [rec_no, pid, fqn](TaskQuery &task) {
            // From here on, failures throw db::DbError, so a procedure's SIGNAL reaches the step
            // as outcome.refusal instead of ending the read quietly.
            task.RaiseFailures();
            db::Query &query = task.query;
            int tryId = rec_no;
            QString tryPid = pid;
            // Id -1 means no saved login. auth_network is asked with uid -1, the given token and
            // the network name. A returned row supplies the id and token tried next; no row leaves
            // -1, and no login is tried.
            if (tryId == -1) {
                query.setSQL(QStringLiteral("CALL auth_network(:uid,:pid,:fqn);"));
                task.bindLogin(tryId, tryPid);
                query.bindString(QStringLiteral("fqn"), fqn);
                query.open();
                if (query.recordCount() > 0) {
                    tryId = query.fieldByName(QStringLiteral("rec_no")).asInteger();
                    tryPid = query.fieldByName(QStringLiteral("pid")).asString();
                }
            }
            std::optional<TMyLogin> login;
            if (tryId >= 0) {
                query.setSQL(QStringLiteral("CALL auth(:rec_no,:pid,:ip);"));
                query.bindInteger(QStringLiteral("rec_no"), tryId);
                query.bindString(QStringLiteral("pid"), tryPid);
                query.bindString(QStringLiteral("ip"), GetIP());
                query.open();
                // Zero rows or several rows mean no login. The work then returns an empty
                // optional, an outcome that went through, not a failure.
                if (query.recordCount() == 1)
                    login = LoginFromRow(query, tryId, tryPid);
            }
            return login;
        },
        [done](TfrmConnect &self, CallOutcome<std::optional<TMyLogin>> outcome) {
            // r is true only when the call went through and the server returned exactly one row. A
            // failure and an empty answer both leave nobody logged in.
            const bool r = outcome.ok() && outcome.value->has_value();
            // A login the server judged, whichever way, is not made again.
            if (outcome.ok() || !outcome.refusal.isEmpty())
                self.m_startupPending &= ~StartupLogin;
            TfrmStart *w = frmStart;
            // Either the whole login or nobody: a failed login leaves no rights
            // or name of the one before it. The branch stays: it roots the branch
            // tree and the branch titles, and a failure that passes (a server
            // briefly away) must not leave them rooted nowhere.
            TMyLogin nobody;
            nobody.branch = w->auth_branch;
            // SetLogin receives either the new login or a default one that carries only the
            // current auth_branch.
            w->SetLogin(r ? **outcome.value : nobody);
            if (r) {
                // A branch chosen earlier is kept; only an unset (negative) one falls back to the
                // login's branch.
                if (w->branch_id < 0)
                    w->branch_id = w->auth_branch;
                w->AddLog(QStringLiteral("Пользователь: ") + w->auth_title);
            }
            // The refusal is non-empty only when a procedure signalled one; it is empty on success
            // and on any other failure.
            if (done)
                done(r, outcome.refusal);
        });
}

// ------------------------------------------------------------------ kinds

TaskHandle TfrmConnect::UpdateKinds()
{
    using Kinds = std::vector<std::unique_ptr<TMyKind>>;
    // The step is tied to this object, so it runs only while frmConnect still exists when the list
    // arrives.
    return ServerCall::start(
        this,
        [](TaskQuery &task) {
            db::Query &query = task.query;
            Kinds kinds;
            query.setSQL(QStringLiteral("CALL kinds_list;"));
            query.open();
            for (query.first(); !query.eof(); query.next()) {
                auto kind = std::make_unique<TMyKind>();
                kind->id = query.fieldByName(QStringLiteral("rec_no")).asInteger();
                kind->title = query.fieldByName(QStringLiteral("name")).asString();
                kind->isshow = query.fieldByName(QStringLiteral("isshow")).asInteger();
                kind->iscommunicate =
                    query.fieldByName(QStringLiteral("iscommunicate")).asInteger();
                // A kind starts in the filter when the server shows it. GetKindComma then
                // overrides this with the saved filter, if there is one.
                kind->ischecked = kind->isshow;
                const QByteArray icon = query.fieldByName(QStringLiteral("image")).asBytes();
                // Shorter blobs are placeholders, not pictures.
                if (icon.size() >= 21)
                    kind->bitmap = PictureDecoder::Decode(
                        icon, QSize(PictureSquare::Side, PictureSquare::Side));
                kinds.push_back(std::move(kind));
            }
            return kinds;
        },
        [](TfrmConnect &self, CallOutcome<Kinds> outcome) {
            // A failed load is no empty list of kinds: the cache keeps what it
            // had, and so does the kind filter built from it.
            if (!outcome.ok()) {
                Q_EMIT self.KindsLoaded(false, outcome.error);
                return;
            }
            // Only a load that went through clears its start-up bit, so ResumeStartup asks again
            // after a failure.
            self.m_startupPending &= ~StartupKinds;
            // The old kinds are freed here, so a TMyKind pointer handed out earlier by KindByID no
            // longer points to a live kind.
            self.ListOfKind = std::move(*outcome.value);
            frmStart->AddLog(QStringLiteral("Типы загружены"));
            // Applies the saved filter to the fresh list before the directory refreshes with it.
            self.GetKindComma();
            frmStart->Refresh(true);
            Q_EMIT self.KindsLoaded(true, QString());
        });
}

bool TfrmConnect::KindByID(int id, TMyKind *&MyKind) const
{
    bool found = false;
    // The loop runs to the end, so with duplicate ids the last match is returned. MyKind is left
    // untouched when nothing matches.
    for (const auto &kind : ListOfKind) {
        if (kind->id == id) {
            MyKind = kind.get();
            found = true;
        }
    }
    return found;
}

QString TfrmConnect::checkedKinds() const
{
    QList<int> ids;
    for (const auto &kind : ListOfKind) {
        if (kind->ischecked == 1)
            ids << kind->id;
    }
    return KindFilter::join(ids);
}

QString TfrmConnect::GetKindComma()
{
    KindComma = frmStart->Settings.value(QStringLiteral("start.kinds")).trimmed();
    // An empty or missing setting leaves each kind's ischecked as it is, which is isshow right
    // after a load.
    if (!KindComma.isEmpty()) {
        const QStringList terms = KindComma.split(u',');
        for (const auto &kind : ListOfKind)
            kind->ischecked = KindFilter::contains(terms, kind->id) ? 1 : 0;
    }
    // Rebuilt from the list, so saved ids with no kind behind them drop out. With "3,7,9" saved
    // and only kinds 3 and 7 loaded, KindComma holds 3 and 7 alone.
    KindComma = checkedKinds();
    return KindComma;
}

QString TfrmConnect::SetKindComma()
{
    const QString result = checkedKinds();
    // Written and saved to disk at once, so the filter holds at the next start.
    frmStart->Settings.setValue(QStringLiteral("start.kinds"), result);
    frmStart->SaveSettings();
    KindComma = result;
    return result;
}

// ------------------------------------------------------------------ branches

TaskHandle TfrmConnect::BranchlistUpdate()
{
    // With no server or database nothing starts, and the handle is empty; ResumeStartup skips an
    // empty handle as if it had finished.
    if (!CanConnect())
        return {};
    // Read as the call starts, so a later change of the login's branch does not affect this load.
    const int authBranch = frmStart->auth_branch;
    // Tied to frmStart rather than to this object, so the step reaches frmConnect through the
    // global and checks that it is still there.
    return ServerCall::start(
        frmStart,
        [authBranch](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL branches_select(:auth_branch);"));
            query.bindInteger(QStringLiteral("auth_branch"), authBranch);
            query.open();
            QStringList lines;
            for (query.first(); !query.eof(); query.next()) {
                // Each row becomes "rec_no=title", the form NameValueList reads.
                lines.append(query.fieldByName(QStringLiteral("rec_no")).asString() + u'=' +
                             query.fieldByName(QStringLiteral("title")).asString());
            }
            return lines;
        },
        [](TfrmStart &w, CallOutcome<QStringList> outcome) {
            // A failed load is no empty list: the headers and titles keep the
            // names the server gave the last time it answered.
            if (!outcome.ok()) {
                w.AddLog(QStringLiteral("Подразделы не загружены: ") + outcome.error);
                return;
            }
            if (frmConnect)
                frmConnect->m_startupPending &= ~StartupBranches;
            w.branches_list = NameValueList(*outcome.value);
            w.AddLog(QStringLiteral("Подразделы загружены"));
        });
}

// ------------------------------------------------------------------ start-up chain

void TfrmConnect::TimerStartTimer()
{
    TimerStart->stop();
    if (!CanConnect() || frmStart->IsClosing())
        return;
    frmStart->AddLog(QStringLiteral("Загружаем типы"));
    // The saved login is kept for the chain, so a resumed chain tries the same id and token as the
    // first attempt.
    m_startupId = frmStart->auth_id;
    m_startupPid = frmStart->auth_pid;
    m_startupPending = StartupKinds | StartupLogin;
    // Branches are owed only when frmStart has none yet; kinds and the login are always owed.
    if (frmStart->branches_list.isEmpty())
        m_startupPending |= StartupBranches;
    StartStartupCalls();
    // Started once; later chains leave a running message timer as it is.
    if (!frmStart->TimerCheckMess->isActive())
        frmStart->TimerCheckMess->start();
}

void TfrmConnect::StartStartupCalls()
{
    // Only the calls started now are the ones ResumeStartup waits for.
    m_startupCalls.clear();
    if (m_startupPending & StartupKinds)
        m_startupCalls << UpdateKinds();
    if (m_startupPending & StartupLogin)
        m_startupCalls << DoAuth(m_startupId, m_startupPid);
    // Runs right after kinds and the login have been started, without waiting for their steps.
    frmStart->Refresh(true);
    if (m_startupPending & StartupBranches)
        m_startupCalls << BranchlistUpdate();
}

void TfrmConnect::ResumeStartup()
{
    if (m_startupPending == 0 || !CanConnect() || frmStart->IsClosing())
        return;
    // While any previous start-up call is still running, nothing restarts; a later ResumeStartup
    // is needed.
    for (const TaskHandle &call : std::as_const(m_startupCalls)) {
        if (call && !call->isFinished())
            return;
    }
    StartStartupCalls();
}
