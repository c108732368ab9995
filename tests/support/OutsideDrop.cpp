/*
 * Imitates a drop from another program by sending a drag-enter event and then a drop event
 * directly to the widget, and records whether the widget accepted each one. ofFiles turns local
 * paths into file URLs and goes through of.
 */
#include "support/OutsideDrop.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QUrl>

OutsideDrop OutsideDrop::of(QWidget *target, const QMimeData &data, std::optional<QPoint> at)
{
    // A 200x100 target with no point given receives the events at (100, 50).
    const QPoint pos = at.value_or(QPoint(target->width() / 2, target->height() / 2));
    OutsideDrop outcome;
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    outcome.entered = enter.isAccepted();
    // The drop is sent even when the enter was refused, so `dropped` reflects only the widget's
    // own answer to it.
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    outcome.dropped = drop.isAccepted();
    return outcome;
}

OutsideDrop OutsideDrop::ofFiles(QWidget *target, const QStringList &paths,
                                 std::optional<QPoint> at)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    return of(target, data, at);
}
