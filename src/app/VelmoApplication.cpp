#include "VelmoApplication.h"

#include "ShowMessage.h"
#include "TfrmStart.h"

VelmoApplication::VelmoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("velmo"));
    setApplicationDisplayName(QStringLiteral("Velmo"));
}

bool VelmoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (frmStart)
            frmStart->AppException(e);
        else
            ShowMessage(QStringLiteral("Ошибка. ") + QString::fromUtf8(e.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("Ошибка. "));
    }
    return false;
}
