#pragma once

#include <QImage>
#include <QString>

// One login as the main window holds it: who is logged in, with which token,
// and what the directory says about that user. A default one is nobody:
// `id` -1, no token, no rights.
struct TMyLogin {
    int id = -1;
    QString pid;
    int branch = -1;
    QString title;
    QString info1;
    QString info2;
    QString email;
    QImage image;
    bool isadmin = false;
};
