// Main window: opening and closing the kinds editor.
#include "TfrmKindSettings.h"
#include "TfrmStart.h"

void TfrmStart::actKindSettingsExecute()
{
    if (myKindSettings) {
        myKindSettings->close();
        return;
    }
    myKindSettings = new TfrmKindSettings(this);
    myKindSettings->show();
}
