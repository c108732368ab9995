#pragma once

#include <QList>
#include <QString>

// Rules for the remembered window placement ("start.*" settings).
namespace WindowPlacement {

// "start.expanded": a number (0 is false) or "True"/"False" in any case;
// anything else leaves `fallback`.
bool readBool(const QString &text, bool fallback);
// "start.width"/"start.height": a floating-point number; unreadable leaves `fallback`.
double readNumber(const QString &text, double fallback);

// The window's top after a release: each work-area top in turn (in the
// platform's order) pulls the top onto it when closer than 30 px.
int snapTop(int top, const QList<double> &workAreaTops);

} // namespace WindowPlacement
