#pragma once

#include "NameValueList.h"
#include "db/ConnectionSettings.h"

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

    void Test1();
    void ApplyPreset();
    void TestConnection();

public Q_SLOTS:
    void FormShow();
    void EditURLChangeTracking();
    void TimerPresetTimer();
    void EditPasswordChangeTracking();
    void TimerTestTimer();
    void btnOkClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startDownload(const QString &address);
    void applyDownload(bool success, const QStringList &lines);
    // `settings` with the server, port, database and account this window holds.
    db::ConnectionSettings withPreset(db::ConnectionSettings settings) const;

    std::unique_ptr<Ui::TfrmConnectSettings> ui;
};
