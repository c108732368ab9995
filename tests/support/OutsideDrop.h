#pragma once

#include <QMimeData>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <optional>

// What a widget made of something dragged in from another program and let go
// over it: the enter, then the drop, at one point and offering a copy, as the
// window system delivers them.
struct OutsideDrop {
    bool entered = false; // the enter was taken
    bool dropped = false; // the drop was taken

    // `data` let go over `target` at `at`, its middle when no point is given.
    static OutsideDrop of(QWidget *target, const QMimeData &data, std::optional<QPoint> at = {});
    // Files of a file manager let go the same way.
    static OutsideDrop ofFiles(QWidget *target, const QStringList &paths,
                               std::optional<QPoint> at = {});
};
