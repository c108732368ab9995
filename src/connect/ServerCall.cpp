#include "connect/ServerCall.h"

#include "connect/TfrmConnect.h"

db::ConnectionSettings ServerCall::TaskSettings()
{
    return frmConnect ? frmConnect->TaskSettings() : db::ConnectionSettings();
}

void ServerCall::LogUnlogged(const TaskQuery &task, const db::DbError &error)
{
    if (!task.raisesFailures())
        task.log(error.message());
}
