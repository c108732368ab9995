#pragma once

class QWidget;

// Inertial scrolling of a scroll box's viewport, set up alike everywhere:
// vertical only, a bounce at the ends when there is something to scroll, slowing
// down at half the usual rate. With `touch` the viewport's touch gesture drives
// it; without, the owner feeds the pointer to the viewport's QScroller itself.
void SetupKineticScrolling(QWidget *viewport, bool touch);
