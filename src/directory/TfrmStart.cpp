#include "TfrmStart.h"

#include "SettingsFile.h"
#include "ShowMessage.h"
#include "TfrmConnect.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TfrmStart *frmStart = nullptr;
QString TfrmStart::documentsFolderOverride;
QString TfrmStart::programFolderOverride;

namespace {

constexpr int kMenuDetailRole = Qt::UserRole + 1;
constexpr int kLogLines = 50;

QString documentsFolder()
{
    if (!TfrmStart::documentsFolderOverride.isEmpty())
        return TfrmStart::documentsFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString programFolder()
{
    if (!TfrmStart::programFolderOverride.isEmpty())
        return TfrmStart::programFolderOverride;
    return QCoreApplication::applicationDirPath();
}

// Reads one settings file and merges it; a file that cannot be read is skipped.
void mergeFile(TfrmStart &w, const QString &path)
{
    QStringList lines;
    if (QFile::exists(path) && SettingsFile::read(path, lines))
        w.SettingsUpdate(lines);
}

} // namespace

TfrmStart::TfrmStart(QWidget *parent) : QWidget(parent)
{
    frmStart = this;
    createComponents();
    FormCreate();
}

TfrmStart::~TfrmStart()
{
    if (TimerStart)
        TimerStart->stop();
    if (frmStart == this)
        frmStart = nullptr;
}

void TfrmStart::createComponents()
{
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Velmo - Чат"));
    resize(600, 636);
    setMinimumSize(300, 28);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Title = new QFrame(this);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setFixedHeight(45);
    auto *titleRow = new QHBoxLayout(Title);
    titleRow->setContentsMargins(2, 0, 2, 0);
    btnShowBranches = new QToolButton(Title);
    btnShowBranches->setObjectName(QStringLiteral("btnShowBranches"));
    btnShowBranches->setFixedSize(35, 33);
    SearchBack = new QFrame(Title);
    SearchBack->setObjectName(QStringLiteral("SearchBack"));
    auto *searchRow = new QHBoxLayout(SearchBack);
    searchRow->setContentsMargins(2, 6, 2, 6);
    searchRow->setSpacing(0);
    editSearch = new QLineEdit(SearchBack);
    editSearch->setObjectName(QStringLiteral("editSearch"));
    editSearch->setPlaceholderText(QStringLiteral("Поиск"));
    btnDeleteAll = new QToolButton(SearchBack);
    btnDeleteAll->setObjectName(QStringLiteral("btnDeleteAll"));
    btnDeleteAll->setFixedWidth(35);
    searchRow->addWidget(editSearch);
    searchRow->addWidget(btnDeleteAll);
    btnShowMenu = new QToolButton(Title);
    btnShowMenu->setObjectName(QStringLiteral("btnShowMenu"));
    btnShowMenu->setFixedSize(35, 33);
    titleRow->addWidget(btnShowBranches);
    titleRow->addWidget(SearchBack, 1);
    titleRow->addWidget(btnShowMenu);
    root->addWidget(Title);

    Main = new QFrame(this);
    Main->setObjectName(QStringLiteral("Main"));
    auto *mainLayout = new QHBoxLayout(Main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    LeftBar = new QFrame(Main);
    LeftBar->setObjectName(QStringLiteral("LeftBar"));
    ScrollBar = new QWidget(Main);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    mainLayout->addWidget(LeftBar);
    mainLayout->addWidget(ScrollBar, 1);
    root->addWidget(Main, 1);

    Layout1 = new QWidget(Main);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    RightBar = new QFrame(Layout1);
    RightBar->setObjectName(QStringLiteral("RightBar"));
    Menu = new QListWidget(RightBar);
    Menu->setObjectName(QStringLiteral("Menu"));
    auto addMenuItem = [this](const char *name, const QString &text) {
        auto *item = new QListWidgetItem(text, Menu);
        item->setData(Qt::UserRole, QString::fromLatin1(name));
        return item;
    };
    menuMessages = addMenuItem("menuMessages", QStringLiteral("Входящие"));
    menuScaner = addMenuItem("menuScaner", QStringLiteral("Сканер штрихкодов"));
    menuConference = addMenuItem("menuConference", QStringLiteral("Конференция"));
    SetMenuDetail(menuConference, QStringLiteral("В разработке"));
    ListBoxItem3 = addMenuItem("ListBoxItem3", QStringLiteral("Настройки подключения"));
    menuKinds = addMenuItem("menuKinds", QStringLiteral("Фильтры типов"));
    menuMore = addMenuItem("menuMore", QStringLiteral("Прочие операции"));
    menuPersonalSettings =
        addMenuItem("menuPersonalSettings", QStringLiteral("Персональные настройки"));
    menuConnect = addMenuItem("menuConnect", QStringLiteral("Настройка подключения"));

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(300);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, &TfrmStart::TimerStartTimer);
    TimerCheckMess = new QTimer(this);
    TimerCheckMess->setObjectName(QStringLiteral("TimerCheckMess"));
    TimerCheckMess->setInterval(3000);
    connect(TimerCheckMess, &QTimer::timeout, this, &TfrmStart::TimerCheckMessTimer);

    auto action = [this](QAction *&slot, const char *name, const QString &caption) {
        slot = new QAction(caption, this);
        slot->setObjectName(QString::fromLatin1(name));
        addAction(slot);
    };
    action(actListAdd, "actListAdd", QStringLiteral("Добавить"));
    action(actListRename, "actListRename", QStringLiteral("Редактировать"));
    action(actListDelete, "actListDelete", QStringLiteral("Удалить"));
    action(actListUpdate, "actListUpdate", QStringLiteral("Обновить"));
    action(actKindSettings, "actKindSettings", QStringLiteral("Фильтры типов"));
    action(actChat, "actChat", QStringLiteral("Чат"));
    action(actLogAs, "actLogAs", QStringLiteral("Войти под пользователем"));
    action(actImportList, "actImportList", QStringLiteral("Импорт контактов ..."));
    action(actExportList, "actExportList", QStringLiteral("Экспорт контактов ..."));
    action(actUserSettings, "actUserSettings", QStringLiteral("Мои настройки"));
    action(actConnectSettings, "actConnectSettings", QStringLiteral("Настройки подключения"));
    action(actExportToClipboard, "actExportToClipboard", QString());
    action(actCopyToClipboard, "actCopyToClipboard", QStringLiteral("Копировать"));
    action(actShowMessages, "actShowMessages", QString());
    action(actShowBranches, "actShowBranches", QString());
    action(actShowMenu, "actShowMenu", QString());
    actShowBranches->setCheckable(true);
    actShowMenu->setCheckable(true);
    connect(actConnectSettings, &QAction::triggered, this, &TfrmStart::actConnectSettingsExecute);
}

void TfrmStart::SetMenuDetail(QListWidgetItem *item, const QString &detail)
{
    if (item)
        item->setData(kMenuDetailRole, detail);
}

QString TfrmStart::MenuDetail(const QListWidgetItem *item)
{
    return item ? item->data(kMenuDetailRole).toString() : QString();
}

void TfrmStart::FormCreate()
{
    Settings.clear();
    // The side panels start closed.
    LeftBar->setVisible(false);
    LeftBar->setFixedWidth(0);
    RightBar->setVisible(false);
    RightBar->setFixedWidth(0);

    // Folders and the settings file beside the program.
    try {
        const QString documents = documentsFolder();
        const QString settingsFolder = QDir(documents).filePath(QStringLiteral("velmo"));
        if (QDir().mkpath(settingsFolder))
            store_settings = QDir(settingsFolder).filePath(QStringLiteral("velmo.ini"));
        store_dir = QDir(documents).filePath(QStringLiteral("velmo-chat"));
        QDir().mkpath(store_dir);
        const QString beside = QDir(programFolder()).filePath(QStringLiteral("velmo.ini"));
        if (!store_settings.isEmpty() && !QFile::exists(store_settings) && QFile::exists(beside)) {
            if (QFile::copy(beside, store_settings))
                QFile::setPermissions(store_settings,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    } catch (...) {
    }

    auth_isadmin = false;
    {
        QMutexLocker lock(&m_logLock);
        m_log.clear();
    }
    branches_list.clear();
    messagecount.clear();
    auth_image = QImage();
    branch_id = -1;
    auth_id = -1;
    auth_branch = -1;

    if (!store_settings.isEmpty()) {
        try {
            mergeFile(*this, store_settings);
        } catch (...) {
        }
    }
    try {
        mergeFile(*this, QDir(programFolder()).filePath(QStringLiteral("velmo.ini")));
    } catch (...) {
    }
    try {
        branch_id = Settings.integer(QStringLiteral("branches.id"), branch_id);
        item_id = Settings.integer(QStringLiteral("item.id"), item_id);
        auth_id = Settings.integer(QStringLiteral("auth.id"), auth_id);
        auth_pid = Settings.value(QStringLiteral("auth.pid"));
        auth_branch = Settings.integer(QStringLiteral("auth.branch"), auth_branch);
    } catch (...) {
    }
    LoadWindowState();
}

void TfrmStart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmStart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmStart::FormShow()
{
    try {
        db::ConnectionSettings s = frmConnect->myConnection.settings();
        s.server = Settings.value(QStringLiteral("server.ip"));
        s.database = Settings.value(QStringLiteral("server.db"));
        s.port = Settings.integer(QStringLiteral("server.port"), 3306);
        s.username = Settings.value(QStringLiteral("server.username"));
        s.password = Settings.value(QStringLiteral("server.password"));
        frmConnect->SetTemplate(s);
        frmConnect->server_auto = Settings.value(QStringLiteral("server.auto"));
    } catch (...) {
    }
    frmConnect->TimerStart->stop();
    frmConnect->TimerStart->start();
    AddLog(QStringLiteral("Network: ") + TfrmConnect::GetFQN());
    TimerCheckMess->start();
}

void TfrmStart::FormActivate()
{
    if (frmConnect->CanConnect())
        editSearch->setFocus();
    else
        actConnectSettings->trigger();
}

void TfrmStart::actConnectSettingsExecute()
{
    // The connection settings dialog is not part of the program yet.
}

void TfrmStart::AddLog(const QString &log)
{
    if (log.isEmpty())
        return;
    const QTime now = QTime::currentTime();
    const QString stamp = QStringLiteral("%1:%2:%3.%4: ")
                              .arg(now.hour(), 2, 10, QLatin1Char('0'))
                              .arg(now.minute(), 2, 10, QLatin1Char('0'))
                              .arg(now.second(), 2, 10, QLatin1Char('0'))
                              .arg(now.msec());
    QMutexLocker lock(&m_logLock);
    m_log.append(stamp + log);
    while (m_log.size() > kLogLines)
        m_log.removeFirst();
}

QStringList TfrmStart::log_full() const
{
    QMutexLocker lock(&m_logLock);
    return m_log;
}

void TfrmStart::AddTask(TaskHandle task)
{
    tasks.removeIf([](const TaskHandle &t) { return t->isFinished(); });
    tasks.append(std::move(task));
}

void TfrmStart::SettingsUpdate(const QStringList &newsettings)
{
    for (const QString &line : newsettings)
        Settings.setValue(NameValueList::nameOf(line), NameValueList::valueOf(line));
}

void TfrmStart::SaveSettings()
{
    SettingsFile::write(store_settings, Settings.lines());
}

void TfrmStart::SaveConnectionSettings()
{
    const db::ConnectionSettings &s = frmConnect->myConnection.settings();
    Settings.setValue(QStringLiteral("server.ip"), s.server);
    Settings.setValue(QStringLiteral("server.db"), s.database);
    Settings.setValue(QStringLiteral("server.port"), QString::number(s.port));
    Settings.setValue(QStringLiteral("server.username"), s.username);
    Settings.setValue(QStringLiteral("server.password"), s.password);
    Settings.setValue(QStringLiteral("server.auto"), frmConnect->server_auto);
    Settings.setValue(QStringLiteral("auth.id"), QString::number(auth_id));
    Settings.setValue(QStringLiteral("auth.pid"), auth_pid);
    Settings.setValue(QStringLiteral("auth.branch"), QString::number(auth_branch));
    if (branch_id < 0) {
        branch_id = auth_branch;
        Settings.setValue(QStringLiteral("branches.id"), QString::number(branch_id));
    }
    SaveSettings();
}

void TfrmStart::Refresh(bool fast)
{
    Q_UNUSED(fast);
    TimerStart->stop();
    TimerStart->start();
}

void TfrmStart::TimerStartTimer()
{
    TimerStart->stop();
}

void TfrmStart::LoadWindowState()
{
}

void TfrmStart::TimerCheckMessTimer()
{
    CheckMessages();
}

void TfrmStart::CheckMessages()
{
}

void TfrmStart::AppException(const std::exception &e)
{
    ShowMessage(QStringLiteral("Ошибка. ") + QString::fromUtf8(e.what()), this);
}
