#pragma once

#include <QDateTime>
#include <QString>

// One row of chat_get, read on the worker.
struct TChatRow {
    int rec_no = 0;
    int sender = 0;
    QString fn;
    QString anytext;
    QDateTime dt;
};
