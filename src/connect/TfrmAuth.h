#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class TMyItem;
namespace Ui {
class TfrmAuth;
}

// Logs the client in as the entry chosen in the main list, given its password.
// The main window sets `selected` and shows the dialog modally; it frees itself
// when closed.
class TfrmAuth : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAuth(QWidget *owner = nullptr);
    ~TfrmAuth() override;

    QPointer<TMyItem> selected;
    int rec_no = -1;
    QString password;
    QString pid;

    QLabel *myImage = nullptr;
    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditPassword = nullptr;
    QLabel *LabelInfo = nullptr;
    QPushButton *btnOk = nullptr;

    // How long an attempt holds the dialog: a success ends the wait at once, a
    // refusal is shown when it is over, so answers come no faster than this.
    static constexpr int kLoginWaitMs = 1100;

public Q_SLOTS:
    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The answer to the attempt under way, on the user-interface thread.
    void AttemptAnswered(bool success, const QString &refusal);
    // Shows what the attempt came to: closes on success, else says why.
    void ShowOutcome();
    // Keeps a login that went through for the next start, and logs it.
    static void RememberLogin(int rec_no, const QString &pid);

    std::unique_ptr<Ui::TfrmAuth> ui;
    // One attempt at a time: from the press of OK until its answer is in.
    bool m_attempting = false;
    bool m_answered = false;
    bool m_succeeded = false;
    QString m_refusal;
    QEventLoop *m_wait = nullptr;
};
