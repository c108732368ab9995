#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;

// A menu item that stands for an action under a name of its own: it shows the
// action's text (or `text`), enabled, visible and checked state as they change,
// and choosing it calls `run`, which runs the action.
QAction *AddMenuLink(QMenu *menu, const char *name, QAction *target, std::function<void()> run,
                     const QString &text = {});
