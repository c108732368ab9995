/*
 * Builds menu items that mirror another action's text and state, copied at once and on each
 * change, and that pass a choice on to a callback.
 */
#include "platform/MenuLink.h"

#include <QAction>
#include <QMenu>

QAction *AddMenuLink(QMenu *menu, const char *name, QAction *target, std::function<void()> run,
                     const QString &text)
{
    auto *item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(name));
    auto mirror = [item, target, text] {
        item->setText(text.isEmpty() ? target->text() : text);
        item->setEnabled(target->isEnabled());
        item->setVisible(target->isVisible());
        item->setCheckable(target->isCheckable());
        item->setChecked(target->isChecked());
    };
    mirror();
    item->setShortcut(target->shortcut());
    // Shown beside the item but live only while the menu has focus, so it cannot clash with the
    // target's own shortcut.
    item->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(target, &QAction::changed, item, mirror);
    QObject::connect(item, &QAction::triggered, target, std::move(run));
    menu->addAction(item);
    return item;
}
