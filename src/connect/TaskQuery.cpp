#include "TaskQuery.h"

#include "TfrmConnect.h"

TaskQuery::TaskQuery() : query(connection)
{
    frmConnect->SetupConnection(connection);
}

void TaskQuery::bindLogin(int uid, const QString &pid)
{
    query.bindInteger(QStringLiteral("uid"), uid);
    query.bindString(QStringLiteral("pid"), pid);
}
