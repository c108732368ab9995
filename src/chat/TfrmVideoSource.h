#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QToolButton;
class TfrmChat;
namespace Ui {
class TfrmVideoSource;
}

// The chat's video-source window, still unfinished: it offers the desktop as
// its only source, and its one working command sends a picture of it to the
// chat's partner. Closing it only hides it; it lives as long as its chat window.
class TfrmVideoSource : public QWidget {
    Q_OBJECT

public:
    explicit TfrmVideoSource(QWidget *owner);
    ~TfrmVideoSource() override;

    // Opens a new window for `chat`, owned by it.
    static TfrmVideoSource *OpenFor(TfrmChat *chat);

    // The chat window that opened this one.
    QPointer<TfrmChat> chatform;

    // ---- components (the form's)
    QComboBox *Sources = nullptr;
    QToolButton *btnMakeScreenShot = nullptr;
    QToolButton *btnMakeVideoRecord = nullptr;
    QToolButton *btnScanCode = nullptr;
    QAction *actMakeScreenShot = nullptr;
    QAction *actMakeVideoRecord = nullptr;
    QAction *actScanCode = nullptr;

public Q_SLOTS:
    void actMakeScreenShotExecute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmVideoSource> ui;
    bool m_placed = false;
};
