#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Steps for windows that run a modal loop or a popup: the test cannot act
// after the call that opens them, so it acts from a timer while they are up.

// Runs `step` once a modal window of type T is the active modal widget.
template <typename T> void whenModal(std::function<void(T *)> step)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        if (auto *window = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            step(window);
        }
    });
    poll->start();
}

// Chooses `action` from a shown popup menu with the mouse.
inline void chooseFromMenu(QMenu *menu, QAction *action)
{
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Answers a file dialog as a user does: `name` put in its name box over what it
// proposed, then its `button` clicked ("Открыть", "Сохранить").
inline void chooseFile(QFileDialog *dialog, const QString &name,
                       QDialogButtonBox::StandardButton button)
{
    auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(nameBox && buttons);
    nameBox->setText(name);
    QPushButton *choose = buttons->button(button);
    QVERIFY(choose && choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
}

// With `dialog` up, `release` lets a step come that ends the dialog's window
// (a table lock let go: a slow server answers at last). A dialog that stays
// open after that is answered by `choose`, as a user who sees it stay goes on.
inline void releaseWhileOpen(QDialog *dialog, const std::function<void()> &release,
                             const std::function<void()> &choose)
{
    const QPointer<QDialog> open(dialog);
    release();
    if (!QTest::qWaitFor([&open] { return !open || !open->isVisible(); }, 10000))
        choose();
}
