// The main window's connection settings and log-in-as commands.

#include "TfrmStart.h"

#include "TfrmAuth.h"
#include "TfrmConnectSettings.h"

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
