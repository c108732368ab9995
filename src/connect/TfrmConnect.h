#pragma once

#include "connect/TMyKind.h"
#include "connect/TMyLogin.h"
#include "platform/BackgroundCall.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

#include <memory>
#include <vector>

class QTimer;
namespace db {
class Query;
}

// The database side of the program: the template connection every operation
// copies, the kinds cache and kind filter, the login, and the start-up chain.
class TfrmConnect : public QObject {
    Q_OBJECT

public:
    explicit TfrmConnect(QObject *parent = nullptr);
    ~TfrmConnect() override;

    QTimer *TimerStart = nullptr;
    std::vector<std::unique_ptr<TMyKind>> ListOfKind;
    QString KindComma;
    QString server_auto;

    // The template connection. Its settings change only through SetTemplate, on
    // the user-interface thread; every call copies them into a connection of
    // its own, so no window waits on this one.
    db::Connection myConnection;
    void SetTemplate(const db::ConnectionSettings &settings);

    // The settings of a task's own connection, taken when the call starts: same
    // server and login as the template, in the session's time zone of now.
    db::ConnectionSettings TaskSettings() const;
    // Prepares a task's connection with the TaskSettings its call took: errors
    // go to the log and are marked handled. Static, as it runs on the task's
    // thread, where the data module may already be gone.
    static void SetupConnection(db::Connection &AUniConn, const db::ConnectionSettings &taken);
    // The error event of every task connection, on the thread that ran the
    // statement: the error goes to the log and is not reported as a failure.
    static void myConnectionError(const QString &message, bool &Fail);
    // The UTC offset of the given local time as the server takes a session
    // time zone ("+03:00", "-05:30").
    static QString SessionTimeZone(const QDateTime &localNow);
    // Server and database named (as they stand, not trimmed).
    bool CanConnect() const;

    static QString GetPID(int rec_no, const QString &pass);
    // How one login ended: whether it logged in, and the server's refusal when
    // the server gave one in words (empty for a wrong token or no server).
    using AuthDone = std::function<void(bool success, const QString &refusal)>;
    // Starts the background login. `done`, when given, learns on the user-interface
    // thread how this login ended, once the login state holds its result.
    TaskHandle DoAuth(int rec_no, const QString &pid, AuthDone done = {});
    // The login that the current row of `auth` describes, for `rec_no` with
    // token `pid`. Its picture is decoded here; one that does not decode leaves
    // the login without a picture. Safe from any thread.
    static TMyLogin LoginFromRow(const db::Query &query, int rec_no, const QString &pid);
    static QString GetFQN();
    static QString GetIP();
    void ExecEMail(const QString &email);
    void ExecFile(const QString &filename);

    TaskHandle UpdateKinds();
    bool KindByID(int id, TMyKind *&MyKind) const;
    QString GetKindComma();
    QString SetKindComma();

    // Starts nothing, and hands back no task, without a server to ask.
    TaskHandle BranchlistUpdate();

    // Makes again the calls of the start-up chain that have not got through
    // (the server was away or failed them), until all have: on F5 and at every
    // tick of the unread poll. Nothing while one of them still runs.
    void ResumeStartup();

Q_SIGNALS:
    // A load of the kinds ended. When `loaded`, the cache was filled again and
    // kinds handed out before are gone; otherwise the cache is as it was and
    // `error` says why the load failed.
    void KindsLoaded(bool loaded, const QString &error);

public Q_SLOTS:
    void TimerStartTimer();

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    QString checkedKinds() const;
    void StartStartupCalls();

    // The calls of the start-up chain still to get through: the kinds, the
    // login (through once the server has judged it) and the branch titles.
    enum StartupCall { StartupKinds = 1, StartupLogin = 2, StartupBranches = 4 };
    int m_startupPending = 0;
    QList<TaskHandle> m_startupCalls;
    // The login the chain started with: a login that fails clears the window's.
    int m_startupId = -1;
    QString m_startupPid;

    db::ConnectionSettings m_templateSettings;
};

extern TfrmConnect *frmConnect;
