#include "app/VelmoProgram.h"

#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"

void VelmoProgram::start()
{
    // The main window comes first: its creation reads the settings that the data
    // module's start-up chain relies on.
    m_start = new TfrmStart;
    m_connect = new TfrmConnect;
    m_start->show();
    m_start->activateWindow();
}

void VelmoProgram::finish()
{
    // The main window's close has ended the calls already; an event loop left
    // another way ends them here. Running calls hand their steps to the windows
    // and write through the data module's connection settings: both stay until
    // the last call has ended.
    m_start->EndCalls();
    // The data module goes before the main window, which owns the shared state.
    delete m_connect;
    delete m_start;
    m_connect = nullptr;
    m_start = nullptr;
}
