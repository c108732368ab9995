#pragma once

#include "BackgroundCall.h"
#include "ListRows.h"
#include "NameValueList.h"
#include "TMyItem.h"

#include <QDateTime>
#include <QIcon>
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
class QMenu;
class QPainter;
class QTimer;
class QToolButton;
class TMyList;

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
    TMyList *ScrollBar = nullptr;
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

    // Popup menus. Their items stand for the actions (same enabled and visible
    // state; choosing one runs the action) under their own names.
    QMenu *pmListItem = nullptr;
    QAction *miChat = nullptr;
    QAction *MenuItem9 = nullptr;
    QAction *miListAddInside = nullptr;
    QAction *miListRename = nullptr;
    QAction *miListDelete = nullptr;
    QAction *MenuItem2 = nullptr;
    QMenu *pmList = nullptr;
    QAction *MenuItem5 = nullptr;
    QAction *miKindsSettings = nullptr;
    QAction *MenuItem1 = nullptr;
    QAction *miExportList = nullptr;
    QAction *MenuItem6 = nullptr;
    QAction *MenuItem10 = nullptr;
    QAction *MenuItem3 = nullptr;
    QAction *MenuItem7 = nullptr;

    // Glyphs of the icon font by index, 50 x 50, black on transparent; empty
    // pictures when the font is missing.
    QVector<QImage> Images;
    QIcon Image(int index) const;
    // The style sheet of the application's windows.
    QString Styles;

    // Detail line under a side-menu item's text.
    static void SetMenuDetail(QListWidgetItem *item, const QString &detail);
    static QString MenuDetail(const QListWidgetItem *item);

    // ---- operations
    void AddLog(const QString &log);
    void SettingsUpdate(const QStringList &newsettings);
    void SaveSettings();
    void SaveConnectionSettings();
    void Refresh(bool fast);
    void SetItemId(int id);
    void Unselect();
    void LoadWindowState();
    void SetExpanded(bool value);
    void HideMenu();
    void CheckMessages();

    // ---- the directory list
    void UpdateSearch();
    void RunUpdateList();
    void HideEntries();
    // Builds the entries of `rows` that belong inside `container` (null: the
    // top of the list), and, in turn, inside every entry nested there.
    void FillList(const ListRows &rows, TMyItem *container = nullptr);
    bool FindEntry(const QString &name);
    TMyItem *AddBranchHeader(int branch, const QString &title);
    TMyItem *AddListItem(int rec_no, TMyItem *container = nullptr);
    // Gives the entry a copy of its kind's icon; false when the kind is unknown.
    bool LoadItemBitmap(TMyItem *myItem);
    void FitParentHeight(TMyItem *item);

    // A list load (or the inbox, which fills the same list) claims a number when
    // it starts; its result is shown only while no later load has started, so a
    // slow answer cannot replace the answer to a newer request.
    int StartListLoad();
    bool IsCurrentListLoad(int load) const { return load == m_listLoad; }
    // The user-interface step of a load: hides every entry and builds from `rows`.
    void ApplyListLoad(const ListRows &rows, int load);

    // Painting of item entries and branch headers.
    void ItemPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect);
    void HeaderPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect);

    // Brings every action's enabled, visible and checked state up to date with
    // the login, the selection and the connection.
    void UpdateActions();
    // Runs an action as a menu or shortcut would: state first, then execute.
    void RunAction(QAction *action);
    // Brings the side-menu items up to date; done each time the menu opens.
    void UpdateMenuItems();
    // Shows "Ошибка. " and the message of an exception that reached the event loop.
    void AppException(const std::exception &e);

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void TimerStartTimer();
    void TimerCheckMessTimer();
    void actConnectSettingsExecute();
    void actListUpdateExecute();
    void actChatExecute();
    void editSearchChangeTracking();
    void btnClearEditClick();
    void MenuItem6Click();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void createMenus();
    void createImages();
    // Stops the timers and waits for the running tasks, keeping their hand-offs
    // and the window's events flowing. False while another close is waiting.
    bool FormClose();
    // Key-down of the window and of the search box; true when the key was used.
    bool editSearchKeyDown(QKeyEvent *event);
    void editSearchClick();
    void listContextMenu(TMyItem *entry, const QPoint &globalPos);
    TMyItem *addListItem(int rec_no, TMyItem *container, const QString &name);

    mutable QMutex m_logLock;
    QStringList m_log;
    bool m_shown = false;
    bool m_closing = false;
    int m_listLoad = 0;
};

extern TfrmStart *frmStart;
