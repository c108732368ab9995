/*
 * Reads remembered window placement settings and snaps a window's top to nearby work-area tops;
 * each function takes text or numbers and returns a value, falling back when the text does not
 * parse.
 */
#include "directory/list/WindowPlacement.h"

#include "platform/NameValueList.h"

#include <QLocale>

#include <cmath>

namespace WindowPlacement {

bool readBool(const QString &text, bool fallback)
{
    int number = 0;
    if (NameValueList::parseInteger(text, number))
        return number != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return fallback;
}

double readNumber(const QString &text, double fallback)
{
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : fallback;
}

int snapTop(int top, const QList<double> &workAreaTops)
{
    for (double areaTop : workAreaTops) {
        // Later tops in the list win: with tops 0 and 25 and top 20, 20 snaps to 0 and then 0
        // snaps to 25.
        if (std::abs(top - areaTop) < 30)
            top = int(std::lround(areaTop));
    }
    return top;
}

} // namespace WindowPlacement
