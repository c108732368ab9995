#pragma once

#include "connect/TMyLogin.h"
#include "platform/NameValueList.h"
#include "platform/db/ConnectionSettings.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QLineEdit;
class QPushButton;
class QTimer;
class TCheckMark;
namespace Ui {
class TfrmConnectSettings;
}

// The connection settings window: one typed address leads to a preset
// ("velmo.ini", read from a path or downloaded), the preset's server is tested
// with the typed user and password, and "Сохранить" makes both the program's
// connection and login. The marks Check1-Check3 carry the verdicts by their
// opacity. The window frees itself when closed.
//
// Every password the server is asked about counts against that user when it is
// wrong. A pause in the typing tries the password only a few times per window,
// far below the server's lock-out, and never one that was sent before; beyond
// that it is tried once its typing is finished (Enter, leaving the box,
// "Сохранить"). An empty password is never tried, and a verdict once reached
// stands for as long as the boxes hold what it was reached for.
class TfrmConnectSettings : public QDialog {
    Q_OBJECT

public:
    explicit TfrmConnectSettings(QWidget *owner = nullptr);
    ~TfrmConnectSettings() override;

    NameValueList inifile;
    QString _server;
    int _port = 3306;
    QString _database;
    QString _username;
    QString _password;
    int _id = -1;
    QString _pid;
    int _branch = -1;
    // Every download and every test takes the next number; an answer counts only
    // while no later request has started.
    int prno = 0;

    QLineEdit *EditURL = nullptr;
    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditUserPassword = nullptr;
    TCheckMark *Check1 = nullptr;
    TCheckMark *Check2 = nullptr;
    TCheckMark *Check3 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnClose = nullptr;
    QTimer *TimerPreset = nullptr;
    QTimer *TimerTest = nullptr;

    // How many passwords a pause in the typing may try in one window.
    static constexpr int kAutomaticTries = 3;

    void Test1();
    void ApplyPreset();
    // `asked`: the typing of the password is finished (Enter, leaving the box,
    // "Сохранить"); otherwise the test follows a pause or a new preset.
    void TestConnection(bool asked = false);

public Q_SLOTS:
    void FormShow();
    void EditURLChangeTracking();
    void TimerPresetTimer();
    void EditTitleChangeTracking();
    void EditPasswordChangeTracking();
    // The password's typing is finished: Enter, or the box was left.
    void EditUserPasswordExit();
    void TimerTestTimer();
    void btnOkClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What a connection test is made for: the server this window holds, the
    // user and the password as typed (trimmed). The password is tried only
    // when `withPassword`.
    struct TestInputs {
        db::ConnectionSettings server;
        QString title;
        QString password;
        bool withPassword = false;
        bool operator==(const TestInputs &) const = default;
    };
    // What a test found: whether the server judged the user and password (a
    // failure to reach it or a refusal judges nothing), the login when the
    // password was verified, and the server's refusal when it gave one in words.
    struct TestOutcome {
        bool judged = false;
        bool verified = false;
        TMyLogin login;
        QString refusal;
    };
    // A verdict the server reached on a password, for what it was reached, and
    // the login it found (nobody when the password was wrong).
    struct Verdict {
        TestInputs inputs;
        TMyLogin login;
    };
    // `withPassword`: the typing of a password that is not empty is finished.
    TestInputs CurrentInputs() const;
    // The verdict reached for the server, user and password of `inputs`.
    const Verdict *VerdictFor(const TestInputs &inputs) const;
    // Whether the test about to start for `inputs` sends the password.
    bool ShallTryPassword(const TestInputs &inputs, bool asked) const;
    // A step of test `request`, made for `inputs`, applies only while that test
    // is the latest and the boxes still hold what it was made for.
    bool IsCurrentTest(int request, const TestInputs &inputs) const;
    bool TestRunningFor(const TestInputs &inputs) const;
    // A test now, or as soon as a preset is accepted.
    void RequestTest();
    void TestFinished(const TestInputs &inputs, const TestOutcome &outcome);
    // The password's mark and the login it found no longer stand.
    void ForgetLogin();
    // The password's mark and the login are the verdict reached for what the
    // boxes hold now, when there is one: an edit that ends where it began
    // takes nothing away.
    void ShowVerdict();
    // "Сохранить" no longer waits for a test.
    void CancelSave();
    // Applies the preset, and the login when it was verified for exactly what
    // the boxes hold; closes the window.
    void Confirm();

    void startDownload(const QString &address);
    void applyDownload(bool success, const QStringList &lines);
    // `settings` with the server, port, database and account this window holds.
    db::ConnectionSettings withPreset(db::ConnectionSettings settings) const;

    std::unique_ptr<Ui::TfrmConnectSettings> ui;
    bool m_passwordFinished = false;
    // The latest test started, what it is made for, and whether its last step
    // is still to come.
    int m_testRequest = -1;
    TestInputs m_testInputs;
    bool m_testRunning = false;
    // Every verdict on a password (right or wrong) this window reached;
    // "Сохранить" adopts a login only for exactly what it was reached for. No
    // verdict: the next finish of the typing tries again.
    QList<Verdict> m_verdicts;
    // What passwords were sent, and how many a pause in the typing sent.
    QList<TestInputs> m_tried;
    int m_automaticTries = 0;
    // "Сохранить" was pressed before the password was tried: the window saves
    // when the test it waits for is over.
    bool m_savePending = false;
};
