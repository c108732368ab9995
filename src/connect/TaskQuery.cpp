#include "TaskQuery.h"

#include "TfrmConnect.h"

TaskQuery::TaskQuery() : query(connection)
{
    frmConnect->SetupConnection(connection);
    connection.setErrorHook(
        [this, logged = connection.errorHook()](const QString &message, bool &fail) {
            m_lastError = message;
            if (logged)
                logged(message, fail);
        });
}

void TaskQuery::bindLogin(int uid, const QString &pid)
{
    query.bindInteger(QStringLiteral("uid"), uid);
    query.bindString(QStringLiteral("pid"), pid);
}
