#include "app/VelmoApplication.h"

#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

VelmoApplication::VelmoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // No display name: the platform would append it to every window caption.
    setApplicationName(QStringLiteral("velmo"));
    LoadQtTranslations();
}

void VelmoApplication::LoadQtTranslations()
{
    // The interface is Russian whatever the desktop's language: Qt's own buttons
    // and dialogs should be too.
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        installTranslator(translator))
        return;
    delete translator;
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
