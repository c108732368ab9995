// Main window: what the code scanner asks of it.
#include "TfrmStart.h"

bool TfrmStart::MakeDll_libzbar()
{
    return true;
}
