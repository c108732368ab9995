// Main window: what the code scanner asks of it.
#include "directory/mainwindow/TfrmStart.h"

bool TfrmStart::MakeDll_libzbar()
{
    return true;
}
