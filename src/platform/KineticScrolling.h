#pragma once

class QAbstractScrollArea;

// The scrolling columns of the windows follow a dragged finger vertically and
// slow down at the same rate everywhere.
void SetupKineticScrolling(QAbstractScrollArea *area);
