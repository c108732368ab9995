#pragma once

#include "BackgroundCall.h"
#include "NameValueList.h"

#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <exception>

class QAction;
class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QToolButton;
class TMyItem;

// The main window and the application's central state: settings, login, list
// filter and selection, unread counters, log and running tasks. Every other
// window reaches this state through the global `frmStart`.
class TfrmStart : public QWidget {
    Q_OBJECT

public:
    explicit TfrmStart(QWidget *parent = nullptr);
    ~TfrmStart() override;

    // ---- settings
    NameValueList Settings;
    QString store_settings;
    QString store_dir;
    // Folders looked up at creation; tests point them elsewhere before creating
    // the window.
    static QString documentsFolderOverride;
    static QString programFolderOverride;

    // ---- login (written on the user-interface thread only)
    int auth_id = -1;
    QString auth_pid;
    int auth_branch = -1;
    QString auth_title;
    QString auth_info1;
    QString auth_info2;
    QString auth_email;
    QImage auth_image;
    bool auth_isadmin = false;

    // ---- list
    int branch_id = -1;
    int item_id = 0;
    QPointer<TMyItem> selected;
    QPointer<TMyItem> selectedprev;
    QString search_string;
    NameValueList branches_list;
    QPointF myDownPoint;
    QDateTime myDownTime;
    int item_source_id = -1;
    int item_destination_id = -1;

    // ---- messages
    NameValueList messagecount;
    int messagetotal = 0;
    QImage icon_messager;
    QImage icon_email;

    // ---- log and tasks
    QStringList log_full() const;
    QList<TaskHandle> tasks;
    // Records a started task; finished handles are dropped so the list holds only
    // what may still be running.
    void AddTask(TaskHandle task);

    // ---- placement
    bool expanded = true;
    double mainWidth = 600;
    double mainHeight = 636;

    // ---- components
    QFrame *Title = nullptr;
    QToolButton *btnShowBranches = nullptr;
    QFrame *SearchBack = nullptr;
    QLineEdit *editSearch = nullptr;
    QToolButton *btnDeleteAll = nullptr;
    QToolButton *btnShowMenu = nullptr;
    QFrame *Main = nullptr;
    QWidget *ScrollBar = nullptr;
    QFrame *LeftBar = nullptr;
    QWidget *Layout1 = nullptr;
    QFrame *RightBar = nullptr;
    QListWidget *Menu = nullptr;
    QListWidgetItem *menuMessages = nullptr;
    QListWidgetItem *menuScaner = nullptr;
    QListWidgetItem *menuConference = nullptr;
    QListWidgetItem *ListBoxItem3 = nullptr;
    QListWidgetItem *menuKinds = nullptr;
    QListWidgetItem *menuMore = nullptr;
    QListWidgetItem *menuPersonalSettings = nullptr;
    QListWidgetItem *menuConnect = nullptr;
    QTimer *TimerStart = nullptr;
    QTimer *TimerCheckMess = nullptr;

    QAction *actListAdd = nullptr;
    QAction *actListRename = nullptr;
    QAction *actListDelete = nullptr;
    QAction *actListUpdate = nullptr;
    QAction *actKindSettings = nullptr;
    QAction *actChat = nullptr;
    QAction *actLogAs = nullptr;
    QAction *actImportList = nullptr;
    QAction *actExportList = nullptr;
    QAction *actUserSettings = nullptr;
    QAction *actConnectSettings = nullptr;
    QAction *actExportToClipboard = nullptr;
    QAction *actCopyToClipboard = nullptr;
    QAction *actShowMessages = nullptr;
    QAction *actShowBranches = nullptr;
    QAction *actShowMenu = nullptr;

    // Detail line under a side-menu item's text.
    static void SetMenuDetail(QListWidgetItem *item, const QString &detail);
    static QString MenuDetail(const QListWidgetItem *item);

    // ---- operations
    void AddLog(const QString &log);
    void SettingsUpdate(const QStringList &newsettings);
    void SaveSettings();
    void SaveConnectionSettings();
    void Refresh(bool fast);
    void LoadWindowState();
    void CheckMessages();
    // Shows "Ошибка. " and the message of an exception that reached the event loop.
    void AppException(const std::exception &e);

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void TimerStartTimer();
    void TimerCheckMessTimer();
    void actConnectSettingsExecute();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createComponents();

    mutable QMutex m_logLock;
    QStringList m_log;
    bool m_shown = false;
};

extern TfrmStart *frmStart;
