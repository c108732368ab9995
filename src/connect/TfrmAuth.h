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

    // Longest wait for a login attempt's answer before it counts as failed.
    static constexpr int kLoginWaitMs = 1100;

public Q_SLOTS:
    void FormShow();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmAuth> ui;
    // The attempt whose answer is awaited; answers of older attempts are ignored.
    int m_attempt = 0;
    bool m_attemptSucceeded = false;
    QEventLoop *m_wait = nullptr;
};
