// The main window's connection settings and log-in-as commands.

#include "directory/mainwindow/TfrmStart.h"

#include "connect/TfrmAuth.h"
#include "connect/TfrmConnectSettings.h"

void TfrmStart::actConnectSettingsExecute()
{
    myConnectSettings = new TfrmConnectSettings(this);
    myConnectSettings->show();
}

void TfrmStart::actLogAsExecute()
{
    myAuth = new TfrmAuth(this);
    myAuth->selected = selected;
    myAuth->exec();
}
