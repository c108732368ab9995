#include "TfrmConnectSettings.h"
#include "ui_TfrmConnectSettings.h"

#include "BackgroundCall.h"
#include "HttpFetch.h"
#include "Preset.h"
#include "SettingsFile.h"
#include "TaskQuery.h"
#include "TfrmConnect.h"
#include "TfrmStart.h"

#include <QFileInfo>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {

QTimer *debounceTimer(QObject *owner, const char *name)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(1000);
    return timer;
}

void restart(QTimer *timer)
{
    timer->stop();
    timer->start();
}

} // namespace

TfrmConnectSettings::TfrmConnectSettings(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmConnectSettings>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    if (frmStart)
        setStyleSheet(frmStart->Styles);

    EditURL = ui->EditURL;
    EditTitle = ui->EditTitle;
    EditUserPassword = ui->EditUserPassword;
    Check1 = ui->Check1;
    Check2 = ui->Check2;
    Check3 = ui->Check3;
    btnOk = ui->btnOk;
    btnClose = ui->btnClose;
    // The marks sit inside the edits' right ends: keep the text out from under them.
    for (QLineEdit *edit : {EditURL, EditTitle, EditUserPassword})
        edit->setTextMargins(0, 0, Check1->width(), 0);
    TimerPreset = debounceTimer(this, "TimerPreset");
    TimerTest = debounceTimer(this, "TimerTest");

    connect(EditURL, &QLineEdit::textChanged, this, &TfrmConnectSettings::EditURLChangeTracking);
    connect(EditTitle, &QLineEdit::textChanged, this,
            &TfrmConnectSettings::EditPasswordChangeTracking);
    connect(EditUserPassword, &QLineEdit::textChanged, this,
            &TfrmConnectSettings::EditPasswordChangeTracking);
    connect(TimerPreset, &QTimer::timeout, this, &TfrmConnectSettings::TimerPresetTimer);
    connect(TimerTest, &QTimer::timeout, this, &TfrmConnectSettings::TimerTestTimer);
    connect(btnOk, &QPushButton::clicked, this, &TfrmConnectSettings::btnOkClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmConnectSettings::btnCloseClick);
}

TfrmConnectSettings::~TfrmConnectSettings() = default;

void TfrmConnectSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmConnectSettings::FormShow()
{
    const db::ConnectionSettings &s = frmConnect->myConnection.settings();
    _server = s.server;
    _port = s.port;
    _database = s.database;
    _username = s.username;
    _password = s.password;
    EditTitle->setText(frmStart->auth_title);
    EditURL->setText(frmConnect->server_auto);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    TimerPreset->start();
    EditURL->setFocus();
}

void TfrmConnectSettings::EditURLChangeTracking()
{
    btnOk->setEnabled(false);
    restart(TimerPreset);
}

void TfrmConnectSettings::TimerPresetTimer()
{
    TimerPreset->stop();
    Test1();
}

void TfrmConnectSettings::Test1()
{
    Check1->setOpacity(0);
    const Preset::Location location = Preset::locate(EditURL->text());
    if (location.address.isEmpty())
        return;
    if (!location.isPath) {
        startDownload(location.address);
        return;
    }
    // A folder of that name is no preset.
    if (!QFileInfo(location.address).isFile())
        return;
    QStringList lines;
    if (!SettingsFile::read(location.address, lines)) {
        inifile.clear();
        return;
    }
    inifile = NameValueList(lines);
    ApplyPreset();
}

void TfrmConnectSettings::startDownload(const QString &address)
{
    const int request = ++prno;
    QPointer<QObject> context(this);
    frmStart->AddTask(BackgroundTask::start([address, request, context] {
        HttpFetch::Options options;
        options.userAgent = QStringLiteral("Velmo Client/1.0");
        options.connectTimeoutMs = 4000;
        options.receiveTimeoutMs = 4000;
        const HttpFetch::Result answer = HttpFetch::get(address, options);
        const QStringList lines =
            answer.success ? SettingsFile::decode(answer.body) : QStringList();
        BackgroundTask::syncToUi(context, [&] {
            auto *self = static_cast<TfrmConnectSettings *>(context.data());
            if (self->prno == request)
                self->applyDownload(answer.success, lines);
        });
    }));
}

void TfrmConnectSettings::applyDownload(bool success, const QStringList &lines)
{
    Check1->setOpacity(0);
    inifile = NameValueList(lines);
    if (success)
        ApplyPreset();
}

void TfrmConnectSettings::ApplyPreset()
{
    Check1->setOpacity(0.1);
    const Preset::Server s = Preset::read(inifile);
    _database = s.database;
    _username = s.username;
    _server = s.server;
    _port = s.port;
    _password = s.password;
    if (!_database.isEmpty()) {
        Check1->setOpacity(1);
        btnOk->setEnabled(true);
        restart(TimerTest);
    }
}

db::ConnectionSettings TfrmConnectSettings::withPreset(db::ConnectionSettings settings) const
{
    settings.server = _server;
    settings.port = _port;
    settings.database = _database;
    settings.username = _username;
    settings.password = _password;
    return settings;
}

void TfrmConnectSettings::EditPasswordChangeTracking()
{
    restart(TimerTest);
}

void TfrmConnectSettings::TimerTestTimer()
{
    // A test waits for an accepted preset; until then the timer keeps looking.
    if (!btnOk->isEnabled())
        return;
    TimerTest->stop();
    TestConnection();
}

void TfrmConnectSettings::TestConnection()
{
    Check2->setOpacity(0);
    Check3->setOpacity(0);
    const QString u_title = EditTitle->text().trimmed();
    const QString u_pass = EditUserPassword->text().trimmed();
    const db::ConnectionSettings target = withPreset(frmConnect->myConnection.settings());
    const QString ip = TfrmConnect::GetIP();
    const int request = ++prno;
    QPointer<QObject> context(this);
    frmStart->AddTask(BackgroundTask::start([u_title, u_pass, target, ip, request, context] {
        // Each step's result reaches the window only while this is its latest request.
        auto apply = [&](const std::function<void(TfrmConnectSettings &)> &step) {
            BackgroundTask::syncToUi(context, [&] {
                auto *self = static_cast<TfrmConnectSettings *>(context.data());
                if (self->prno == request)
                    step(*self);
            });
        };
        // The template's preparation (log, time-outs) with the preset's server.
        TaskQuery task;
        task.connection.setSettings(target);
        bool success = false;
        try {
            success = task.connection.handle() != nullptr;
        } catch (...) {
        }
        apply([success](TfrmConnectSettings &w) {
            w.Check2->setOpacity(success ? 0.2 : 0);
            w.Check3->setOpacity(0);
        });
        if (!success)
            return;
        db::Query &query = task.query;
        try {
            query.setSQL(QStringLiteral("CALL auth_getid(:u_title);"));
            query.bindString(QStringLiteral("u_title"), u_title);
            query.open();
            if (query.recordCount() != 1) {
                apply([](TfrmConnectSettings &w) { w.Check2->setOpacity(0); });
                return;
            }
            const int u_rec = query.field(0).asInteger();
            apply([](TfrmConnectSettings &w) { w.Check2->setOpacity(1); });

            query.setSQL(QStringLiteral("CALL auth(:uid,:pid,:ip);"));
            query.bindInteger(QStringLiteral("uid"), u_rec);
            query.bindString(QStringLiteral("pid"), TfrmConnect::GetPID(u_rec, u_pass));
            query.bindString(QStringLiteral("ip"), ip);
            query.open();
            if (query.recordCount() != 1) {
                apply([](TfrmConnectSettings &w) { w.Check3->setOpacity(0); });
                return;
            }
            const int id = query.fieldByName(QStringLiteral("rec_no")).asInteger();
            const int branch = query.fieldByName(QStringLiteral("branch")).asInteger();
            apply([&](TfrmConnectSettings &w) {
                w._id = id;
                w._branch = branch;
                w._pid = TfrmConnect::GetPID(id, u_pass);
                w.Check3->setOpacity(1);
            });
        } catch (...) {
            // The failure is in the log; the marks keep what was applied so far.
        }
    }));
}

void TfrmConnectSettings::btnOkClick()
{
    if (Check1->opacity() == 1) {
        frmStart->SettingsUpdate(inifile.lines());
        frmConnect->server_auto = EditURL->text();
        frmConnect->SetTemplate(withPreset(frmConnect->myConnection.settings()));
        if (Check3->opacity() == 1) {
            frmStart->auth_id = _id;
            frmStart->auth_pid = _pid;
            frmStart->auth_branch = _branch;
            if (frmStart->branch_id <= 0)
                frmStart->SetBranch(_branch);
        }
        frmStart->SaveConnectionSettings();
        frmConnect->TimerStart->stop();
        frmConnect->TimerStart->start();
    }
    close();
}

void TfrmConnectSettings::btnCloseClick()
{
    close();
}
