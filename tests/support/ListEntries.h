#pragma once

#include "directory/list/TMyList.h"
#include "directory/mainwindow/TfrmStart.h"

#include <QTest>

// The entries of the main window's list, found and pointed at as a user does.

// The entry of item `rec_no`, or null when the list holds none.
inline TMyItem *entry(int rec_no)
{
    return frmStart->ScrollBar->Entry(QStringLiteral("item") + QString::number(rec_no));
}

// On the entry's title, in the list's viewport.
inline QPoint titlePoint(TMyItem *e)
{
    return frmStart->ScrollBar->EntryRect(e).topLeft() + QPoint(60, 15);
}

// A left click there selects the entry.
inline void clickEntry(TMyItem *e)
{
    QTest::mouseClick(frmStart->ScrollBar->viewport(), Qt::LeftButton, {}, titlePoint(e));
}
