#include "app/VelmoApplication.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"

int main(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    // The main window comes first: its creation reads the settings that the data
    // module's start-up chain relies on.
    auto *start = new TfrmStart;
    auto *connect = new TfrmConnect;
    start->show();
    start->activateWindow();
    const int code = app.exec();
    // The data module goes before the main window, which owns the shared state.
    delete connect;
    delete start;
    return code;
}
