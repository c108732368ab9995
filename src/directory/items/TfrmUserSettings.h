#pragma once

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class TPictureArea;
namespace Ui {
class TfrmUserSettings;
}

// "Мои настройки": the logged-in user's own entry as the login left it, and a
// new avatar dropped onto the picture, which "OK" saves to the user's record.
// Each opening is a new window; it frees itself when closed.
class TfrmUserSettings : public QWidget {
    Q_OBJECT

public:
    explicit TfrmUserSettings(QWidget *owner);
    ~TfrmUserSettings() override;

    // Opens a new window for the login of the moment, owned by `owner`.
    static TfrmUserSettings *Open(QWidget *owner);

    // The login this window was made for; a later login change leaves it alone.
    int auth_id = -1;
    QString auth_pid;
    QString auth_title;

    // ---- components (the form's)
    TPictureArea *myImage = nullptr;
    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditInfo1 = nullptr;
    QLineEdit *EditInfo2 = nullptr;
    QLineEdit *EditEMail = nullptr;
    QLineEdit *EditPassword = nullptr;
    QPushButton *btnLogoff = nullptr;
    QPushButton *btnOk = nullptr;

    // The save of "OK" is running.
    bool Saving() const { return m_saving; }

public Q_SLOTS:
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    // The window's part of a save's end: closed when the server took the
    // picture, kept open with the reason when it did not.
    void SaveDone(bool accepted, const QString &reason);
    // What the user is told of a save the server did not take.
    static QString RefusalText(const QString &reason);

    std::unique_ptr<Ui::TfrmUserSettings> ui;
    bool m_saving = false;
    bool m_placed = false;
    // Closed, though perhaps not yet freed: a save that ends now leaves it alone.
    bool m_closed = false;
};
