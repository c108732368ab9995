/*
 * The connection settings window's logic, from typed address to saved connection. A pause after
 * the address is typed runs Test1, which reads the preset from a file or downloads it in the
 * background; ApplyPreset copies its server into the window's fields and, when a database is
 * named, enables "Сохранить" and restarts TimerTest. TestConnection then runs on a task connection
 * of its own: it looks the user up by name and, when ShallTryPassword allows, checks the password,
 * moving the marks as each step ends. The counter prno is shared by downloads and tests, so only
 * the latest answer is applied. Verdicts are kept per inputs, and Confirm adopts a login only for
 * a verdict that matches exactly what the boxes hold.
 */
#include "connect/TfrmConnectSettings.h"
#include "ui_TfrmConnectSettings.h"

#include "connect/Preset.h"
#include "connect/ServerCall.h"
#include "connect/SettingsFile.h"
#include "connect/TaskQuery.h"
#include "connect/TfrmConnect.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/BackgroundCall.h"
#include "platform/HttpFetch.h"
#include "platform/ShowMessage.h"

#include <QFileInfo>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {

// The timer repeats every second until stopped, and it belongs to the window, so it goes when the
// window does. Each timeout handler stops its own timer once it has acted.
QTimer *debounceTimer(QObject *owner, const char *name)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(1000);
    return timer;
}

// Counts the full second again from now, so a burst of keystrokes fires the timer once, a second
// after the last key.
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
            &TfrmConnectSettings::EditTitleChangeTracking);
    connect(EditUserPassword, &QLineEdit::textChanged, this,
            &TfrmConnectSettings::EditPasswordChangeTracking);
    connect(EditUserPassword, &QLineEdit::editingFinished, this,
            &TfrmConnectSettings::EditUserPasswordExit);
    connect(TimerPreset, &QTimer::timeout, this, &TfrmConnectSettings::TimerPresetTimer);
    connect(TimerTest, &QTimer::timeout, this, &TfrmConnectSettings::TimerTestTimer);
    connect(btnOk, &QPushButton::clicked, this, &TfrmConnectSettings::btnOkClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmConnectSettings::btnCloseClick);
}

TfrmConnectSettings::~TfrmConnectSettings() = default;

// Spontaneous show events come from the window system, such as a restore from minimized. Only the
// program's own show reloads the fields, so a restore keeps what was typed.
void TfrmConnectSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Starts from the template's server, so withPreset gives the current connection until a preset is
// read. Setting the boxes' text sends their change signals, which clear the marks and restart the
// timers.
void TfrmConnectSettings::FormShow()
{
    const db::ConnectionSettings &s = frmConnect->myConnection.settings();
    _server = s.server;
    _port = s.port;
    _database = s.database;
    _username = s.username;
    _password = s.password;
    m_passwordFinished = false;
    EditTitle->setText(frmStart->auth_title);
    EditURL->setText(frmConnect->server_auto);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    TimerPreset->start();
    EditURL->setFocus();
}

// "Сохранить" stays disabled, and any pending save is dropped, until a preset for the new address
// is accepted.
void TfrmConnectSettings::EditURLChangeTracking()
{
    btnOk->setEnabled(false);
    m_savePending = false;
    // Every verdict was about the address that was there.
    Check1->setOpacity(0);
    Check2->setOpacity(0);
    ForgetLogin();
    restart(TimerPreset);
}

void TfrmConnectSettings::TimerPresetTimer()
{
    TimerPreset->stop();
    Test1();
}

// A read that fails empties inifile, so a later save cannot store the previous address's preset.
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

// Any later download or test takes a higher number, so this answer is dropped. Both time-outs are
// 4000 ms, and a failed fetch yields no lines.
void TfrmConnectSettings::startDownload(const QString &address)
{
    const int request = ++prno;
    QPointer<QObject> context(this);
    BackgroundTask::start([address, request, context] {
        HttpFetch::Options options;
        options.userAgent = QStringLiteral("Velmo Client/1.0");
        options.connectTimeoutMs = 4000;
        options.totalTimeoutMs = 4000;
        const HttpFetch::Result answer = HttpFetch::get(address, options);
        const QStringList lines =
            answer.success ? SettingsFile::decode(answer.body) : QStringList();
        BackgroundTask::syncToUi(context, [&] {
            auto *self = static_cast<TfrmConnectSettings *>(context.data());
            if (self->prno == request)
                self->applyDownload(answer.success, lines);
        });
    });
}

// A failed download still empties inifile. Check1 stays at 0, so the preset is not accepted.
void TfrmConnectSettings::applyDownload(bool success, const QStringList &lines)
{
    Check1->setOpacity(0);
    inifile = NameValueList(lines);
    if (success)
        ApplyPreset();
}

// Opacity 0.1 shows that a preset was read. Full opacity and an enabled "Сохранить" come only when
// the preset names a database, which is what RequestTest and TimerTestTimer wait for.
void TfrmConnectSettings::ApplyPreset()
{
    Check1->setOpacity(0.1);
    const Preset::Server s = Preset::read(inifile);
    _database = s.database;
    _username = s.username;
    _server = s.server;
    _port = s.port;
    _password = s.password;
    // A new server: the user is still to be looked up there, and the password
    // stands only where it was judged there.
    Check2->setOpacity(0);
    ShowVerdict();
    if (!_database.isEmpty()) {
        Check1->setOpacity(1);
        btnOk->setEnabled(true);
        restart(TimerTest);
    }
}

// Takes the settings by value, so any other settings of the caller's copy, such as the template's,
// are kept.
db::ConnectionSettings TfrmConnectSettings::withPreset(db::ConnectionSettings settings) const
{
    settings.server = _server;
    settings.port = _port;
    settings.database = _database;
    settings.username = _username;
    settings.password = _password;
    return settings;
}

// A new user name takes the user mark away; ShowVerdict brings it back when a verdict exists for
// these exact inputs.
void TfrmConnectSettings::EditTitleChangeTracking()
{
    Check2->setOpacity(0);
    ShowVerdict();
    CancelSave();
    restart(TimerTest);
}

// The password counts as typed again, so CurrentInputs will not send it until Enter or leaving the
// box.
void TfrmConnectSettings::EditPasswordChangeTracking()
{
    m_passwordFinished = false;
    ShowVerdict();
    CancelSave();
    restart(TimerTest);
}

// Runs on Enter and on leaving the box. It starts nothing when a verdict already stands or the
// same test is still running, so one password is not sent twice.
void TfrmConnectSettings::EditUserPasswordExit()
{
    m_passwordFinished = true;
    const TestInputs now = CurrentInputs();
    if (now.withPassword && !VerdictFor(now) && !TestRunningFor(now))
        RequestTest();
}

void TfrmConnectSettings::ForgetLogin()
{
    Check3->setOpacity(0);
    _id = -1;
    _pid.clear();
    _branch = -1;
}

// A verdict whose login id is negative means a wrong password and is treated as no login.
void TfrmConnectSettings::ShowVerdict()
{
    const Verdict *verdict = VerdictFor(CurrentInputs());
    if (!verdict || verdict->login.id < 0) {
        ForgetLogin();
        return;
    }
    _id = verdict->login.id;
    _pid = verdict->login.pid;
    _branch = verdict->login.branch;
    // The server found that user for this name.
    Check2->setOpacity(1);
    Check3->setOpacity(1);
}

void TfrmConnectSettings::CancelSave()
{
    if (!m_savePending)
        return;
    m_savePending = false;
    // The button comes back only for an accepted preset, that is, with Check1 at full opacity.
    btnOk->setEnabled(Check1->opacity() == 1);
}

// Inputs are trimmed, so "bob" and " bob " share one verdict. The server part is built from
// default settings, so only the five preset fields can tell two servers apart.
TfrmConnectSettings::TestInputs TfrmConnectSettings::CurrentInputs() const
{
    TestInputs inputs;
    inputs.server = withPreset(db::ConnectionSettings());
    inputs.title = EditTitle->text().trimmed();
    inputs.password = EditUserPassword->text().trimmed();
    inputs.withPassword = m_passwordFinished && !inputs.password.isEmpty();
    return inputs;
}

// withPassword is not compared: a verdict shows while the same password is still being typed.
const TfrmConnectSettings::Verdict *TfrmConnectSettings::VerdictFor(const TestInputs &inputs) const
{
    for (const Verdict &verdict : m_verdicts) {
        if (verdict.inputs.server == inputs.server && verdict.inputs.title == inputs.title &&
            verdict.inputs.password == inputs.password)
            return &verdict;
    }
    return nullptr;
}

// With kAutomaticTries at 3, pauses can send three different passwords; a fourth waits until the
// typing is finished. Entries in m_tried always have withPassword set, hence the copy used for the
// lookup.
bool TfrmConnectSettings::ShallTryPassword(const TestInputs &inputs, bool asked) const
{
    // A judged password is not sent again: its verdict stands.
    if (inputs.password.isEmpty() || VerdictFor(inputs))
        return false;
    if (asked)
        return true;
    TestInputs sent = inputs;
    sent.withPassword = true;
    if (m_tried.contains(sent))
        return false;
    return m_passwordFinished || m_automaticTries < kAutomaticTries;
}

// The password is compared only when the test sends it, so a user-only test still applies while
// the password is being typed.
bool TfrmConnectSettings::IsCurrentTest(int request, const TestInputs &inputs) const
{
    const TestInputs now = CurrentInputs();
    return prno == request && inputs.server == now.server && inputs.title == now.title &&
           (!inputs.withPassword || inputs.password == now.password);
}

bool TfrmConnectSettings::TestRunningFor(const TestInputs &inputs) const
{
    // A download started later raises prno, and then this test no longer counts as running.
    return m_testRunning && m_testRequest == prno && m_testInputs == inputs;
}

void TfrmConnectSettings::RequestTest()
{
    if (btnOk->isEnabled()) {
        TimerTest->stop();
        TestConnection(true);
    } else {
        // TimerTestTimer waits for an accepted preset.
        restart(TimerTest);
    }
}

void TfrmConnectSettings::TimerTestTimer()
{
    // A test waits for an accepted preset; until then the timer keeps looking.
    if (!btnOk->isEnabled())
        return;
    TimerTest->stop();
    TestConnection();
}

void TfrmConnectSettings::TestConnection(bool asked)
{
    TestInputs inputs = CurrentInputs();
    inputs.withPassword = ShallTryPassword(inputs, asked);
    Check2->setOpacity(0);
    if (inputs.withPassword) {
        // Only a pause in the typing spends the few tries of this window.
        if (!asked && !m_passwordFinished)
            ++m_automaticTries;
        m_tried.append(inputs);
        Check3->setOpacity(0);
    }
    // The template's preparation (log, time-outs) with the preset's server.
    const db::ConnectionSettings target = withPreset(frmConnect->myConnection.settings());
    // Taken on the user-interface thread, before the task starts.
    const QString ip = TfrmConnect::GetIP();
    const int request = ++prno;
    m_testRequest = request;
    m_testInputs = inputs;
    m_testRunning = true;
    ServerCall::start(
        this,
        [inputs, target, ip, request, context = QPointer<QObject>(this)](TaskQuery &task) {
            // The marks follow the test as it goes, not only at its end.
            auto apply = [&](const std::function<void(TfrmConnectSettings &)> &step) {
                // Runs the step on the user-interface thread and drops it if the window is gone or
                // the test is stale.
                BackgroundTask::syncToUi(context, [&] {
                    auto *self = static_cast<TfrmConnectSettings *>(context.data());
                    if (self->IsCurrentTest(request, inputs))
                        step(*self);
                });
            };
            TestOutcome outcome;
            task.connection.setSettings(target);
            task.RaiseFailures();
            db::Query &query = task.query;
            bool connected = false;
            try {
                // Opening the handle can throw; connected then stays false and the test ends with
                // nothing judged.
                connected = task.connection.handle() != nullptr;
            } catch (const db::DbError &) {
                // Logged; the marks say it.
            }
            apply([connected, &inputs](TfrmConnectSettings &w) {
                // Opacity 0.2 means the server was reached but the user is not yet known.
                w.Check2->setOpacity(connected ? 0.2 : 0);
                if (inputs.withPassword)
                    w.Check3->setOpacity(0);
            });
            if (!connected)
                return outcome;
            query.setSQL(QStringLiteral("CALL auth_getid(:u_title);"));
            query.bindString(QStringLiteral("u_title"), inputs.title);
            query.open();
            // Only exactly one row identifies the user; none or several leave u_rec at -1.
            const bool identified = query.recordCount() == 1;
            const int u_rec = identified ? query.field(0).asInteger() : -1;
            apply(
                [identified](TfrmConnectSettings &w) { w.Check2->setOpacity(identified ? 1 : 0); });
            // An unknown user counts as judged, so a password sent for it becomes a verdict and is
            // not sent again.
            outcome.judged = !identified;
            if (identified && inputs.withPassword) {
                query.setSQL(QStringLiteral("CALL auth(:uid,:pid,:ip);"));
                query.bindInteger(QStringLiteral("uid"), u_rec);
                query.bindString(QStringLiteral("pid"),
                                 TfrmConnect::GetPID(u_rec, inputs.password));
                query.bindString(QStringLiteral("ip"), ip);
                query.open();
                outcome.judged = true;
                if (query.recordCount() == 1) {
                    const int id = query.fieldByName(QStringLiteral("rec_no")).asInteger();
                    outcome.verified = true;
                    // The token is derived again from the returned rec_no, because the login
                    // belongs to that record.
                    outcome.login = TfrmConnect::LoginFromRow(
                        query, id, TfrmConnect::GetPID(id, inputs.password));
                }
            }
            return outcome;
        },
        [inputs, request](TfrmConnectSettings &self, CallOutcome<TestOutcome> answer) {
            // Only the latest test clears the running flag, since a stale answer must not end the
            // current test.
            if (self.m_testRequest == request)
                self.m_testRunning = false;
            if (!self.IsCurrentTest(request, inputs))
                return;
            // A test that failed on its way has judged nothing: the marks keep
            // what was applied so far.
            TestOutcome outcome = answer.value.value_or(TestOutcome());
            outcome.refusal = answer.refusal;
            self.TestFinished(inputs, outcome);
        });
}

// Only password tests that were judged leave a verdict. A pending save goes ahead whatever the
// outcome, and Confirm adopts the login only when a verified verdict matches.
void TfrmConnectSettings::TestFinished(const TestInputs &inputs, const TestOutcome &outcome)
{
    if (inputs.withPassword) {
        if (outcome.judged)
            m_verdicts.append({inputs, outcome.verified ? outcome.login : TMyLogin()});
        ShowVerdict();
    }
    if (!outcome.refusal.isEmpty()) {
        // Saving closes this window: the message then stands over the main one.
        OpenMessage(QStringLiteral("Ошибка. ") + outcome.refusal,
                    m_savePending ? static_cast<QWidget *>(frmStart) : this);
    }
    if (m_savePending && inputs.withPassword)
        Confirm();
}

void TfrmConnectSettings::btnOkClick()
{
    // Without an accepted preset, the button only closes the window.
    if (Check1->opacity() != 1) {
        close();
        return;
    }
    // "Сохранить" ends the typing: a password not tried yet is tried first.
    m_passwordFinished = true;
    const TestInputs now = CurrentInputs();
    if (now.withPassword && !VerdictFor(now)) {
        // The disabled button blocks a second press while the save waits. A test already running
        // for the same inputs is awaited rather than started again.
        m_savePending = true;
        btnOk->setEnabled(false);
        if (!TestRunningFor(now)) {
            TimerTest->stop();
            TestConnection(true);
        }
        return;
    }
    Confirm();
}

// Stores the preset lines, the address and the new template first. The login is taken only with
// Check3 at full opacity and a matching verdict with id 0 or more, and its branch only when no
// branch is chosen yet. Restarting TimerStart runs the start-up chain against the new template;
// closing deletes the window.
void TfrmConnectSettings::Confirm()
{
    m_savePending = false;
    frmStart->SettingsUpdate(inifile.lines());
    frmConnect->server_auto = EditURL->text();
    frmConnect->SetTemplate(withPreset(frmConnect->myConnection.settings()));
    const Verdict *verdict = VerdictFor(CurrentInputs());
    if (Check3->opacity() == 1 && verdict && verdict->login.id >= 0) {
        frmStart->SetLogin(verdict->login);
        if (frmStart->branch_id <= 0)
            frmStart->SetBranch(_branch);
    }
    frmStart->SaveConnectionSettings();
    frmConnect->TimerStart->stop();
    frmConnect->TimerStart->start();
    close();
}

void TfrmConnectSettings::btnCloseClick()
{
    close();
}
