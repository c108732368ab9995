#pragma once

#include "connect/TMyLogin.h"
#include "directory/list/ListRows.h"
#include "directory/list/TMyItem.h"
#include "platform/BackgroundCall.h"
#include "platform/NameValueList.h"

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QDrag;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QMimeData;
class QMouseEvent;
class QPainter;
class QTimer;
class QToolButton;
class QVariantAnimation;
class TMyList;
class TaskQuery;
class TfrmBranches;
class TfrmKindSettings;
class TfrmAuth;
class TfrmConnectSettings;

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

    // ---- login (written on the user-interface thread only: a login changes them
    // all together through SetLogin; the personal settings change the picture)
    int auth_id = -1;
    QString auth_pid;
    int auth_branch = -1;
    QString auth_title;
    QString auth_info1;
    QString auth_info2;
    QString auth_email;
    QImage auth_image;
    bool auth_isadmin = false;
    // Puts `login` in force as a whole, every field above at once, and brings
    // the actions and the side menu's name in line with it. TMyLogin{} logs
    // out: no rights or name of an earlier login stay behind.
    void SetLogin(const TMyLogin &login);

    // ---- list
    int branch_id = -1;
    int item_id = 0;
    QPointer<TMyItem> selected;
    QPointer<TMyItem> selectedprev;
    QString search_string;
    NameValueList branches_list;
    QPointF myDownPoint{-100000, -100000};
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
    // The program's running tasks, whoever started them.
    const QList<TaskHandle> &tasks = BackgroundTask::started();
    bool HasRunningTasks() const { return BackgroundTask::anyRunning(); }
    // Nothing starts a poll or a load from here on, here or in a chat window:
    // the program is closing.
    void StopPolls();
    // The end of the program's calls: nothing new starts, the polls stop, what
    // waits on a server gives up, and the steps of what ran are handed over
    // before it returns (events flow meanwhile).
    void EndCalls();
    // From the start of a close until the window is shown again: nothing new
    // (loads, polls, the start-up chain) starts then.
    bool IsClosing() const { return m_closing || m_closed; }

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
    // Over the list, while the last load failed: "Ошибка. " and why. The list
    // keeps the entries it showed before.
    QLabel *ListMessage = nullptr;
    QFrame *LeftBar = nullptr;
    QWidget *Layout1 = nullptr;
    QFrame *RightBar = nullptr;
    QListWidget *Menu = nullptr;
    // The panels slide by their margins: the branches panel's left margin and
    // the side menu's right margin run from minus the panel's width (pushed out
    // of the window) to 0 (in place).
    QVariantAnimation *LeftBarAni = nullptr;
    QVariantAnimation *RightBarAni = nullptr;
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
    // Writes the placement to the settings file, unless the window is as wide
    // as its screen or wider.
    void StoreWindowState();
    void SetExpanded(bool value);
    void HideMenu();
    void HideBranches();
    void CheckMessages();
    void ShowListWithMessages();
    // Starts the move of item `src` under item `dst` (0: the top level).
    void list_moveitem(int src, int dst);

    // ---- items and branches
    // Adds one item in a single server call; the list reloads when it is done.
    // `answered`, when given, learns on this thread whether the server took it.
    void ItemAppend(int kind, int branch, int parent, const QString &Title, const QString &info1,
                    const QString &info2, const QString &email, const QString &fqn,
                    std::function<void(bool taken)> answered = {});
    // Shows branch `branch_no`, remembers it and drops the remembered selection.
    void SetBranch(int branch_no);
    // The title of a branch from the branch titles; empty when unknown.
    QString getBranchName(int branch_no) const;
    // The open delete confirmation, if any; its answer arrives in OnItemRemove.
    QPointer<QMessageBox> DeleteDialog;
    void OnItemRemove(int result);

    // ---- contacts out of the list
    // Writes the shown top-level item entries, in list order, to `fileName`
    // (";" separated, UTF-8 with byte-order mark), or TAB separated to the
    // clipboard when the name is empty. A file that cannot be written is reported.
    void ExportList(const QString &fileName);

    // ---- side panels
    // Width and margin of each panel; the margin is what the animation moves.
    double LeftBarWidth() const { return m_leftWidth; }
    double LeftBarMargin() const { return m_leftMargin; }
    double RightBarWidth() const { return m_rightWidth; }
    double RightBarMargin() const { return m_rightMargin; }

    // ---- pointer handling of the list
    // `Sender` is the entry; positions are taken from the event, in the list
    // viewport's coordinates.
    void ItemMouseDown(TMyItem *Sender, QMouseEvent *event);
    void ItemMouseMove(TMyItem *Sender, QMouseEvent *event);
    void ItemMouseUp(TMyItem *Sender, QMouseEvent *event);
    void ItemDragOver(TMyItem *Sender, QDragMoveEvent *event);
    void ItemDragDrop(TMyItem *Sender, QDropEvent *event);
    void ScrollBarMouseDown(QMouseEvent *event);
    void ScrollBarDragOver(QDragMoveEvent *event);
    void ScrollBarDragDrop(QDropEvent *event);
    // The list entry a drag of this program carries; null for anything else.
    TMyItem *DragSource(const QMimeData *data) const;
    // The drag object of an entry: its record number, a way back to it and a
    // snapshot of it as the picture.
    QDrag *BuildItemDrag(TMyItem *entry);
    // Runs a built drag (TMyList::ExecDrag unless set); tests replace it where
    // the platform's drag loop cannot run, without a display, and free the drag.
    std::function<void(QDrag *)> ExecDrag;
    // The open move confirmation, if any.
    QPointer<QMessageBox> MoveDialog;

    // ---- connection and login dialogs
    // The log-in-as dialog while it is shown; the newest connection settings
    // window, and the one the window's activation opened, while they are open.
    QPointer<TfrmAuth> myAuth;
    QPointer<TfrmConnectSettings> myConnectSettings;
    QPointer<TfrmConnectSettings> activationConnectSettings;
    void MoveDialogClose(int result);

    // ---- the directory list
    void UpdateSearch();
    void RunUpdateList();
    void HideEntries();
    // Builds the entries of `rows` at the top of the list and, in turn, inside
    // every entry nested there.
    void FillList(const ListRows &rows);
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
    // The user-interface step of a load that failed: the entries stay as they
    // are and ListMessage says why. `retry` when the same load is to be made
    // again once the server answers (it failed for want of one).
    void ShowListFailure(const QString &message, int load, bool retry = false);
    // Starts a load of the list's rows: `prepare` sets and binds the statement on
    // the worker, everything it sends having been taken on this thread.
    void LoadListInBackground(std::function<void(TaskQuery &)> prepare);
    // Makes the failed load again, when it failed for want of a server and no
    // load has started since: the server has just answered a poll.
    void RetryFailedListLoad();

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

    // ---- the branch tree, hosted in LeftBar from the first showing of the panel
    struct BranchesRelease {
        // Takes the tree's rectangle back out of the panel and frees the tree.
        void operator()(TfrmBranches *branches) const;
    };
    // Freed with the window's members, while LeftBar still stands.
    std::unique_ptr<TfrmBranches, BranchesRelease> myBranches;
    // Creates the tree on the first call, asks it to load and moves its
    // rectangle into LeftBar; later calls change nothing.
    void CreateBranches();

    // ---- kinds editor
    // The open kinds editor, if any; cleared when the editor is freed.
    QPointer<TfrmKindSettings> myKindSettings;

    // ---- code scanner
    // Called by the scanner before its camera starts; the code reader is linked
    // in, so there is nothing to prepare.
    bool MakeDll_libzbar();

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void TimerStartTimer();
    void TimerCheckMessTimer();
    void actConnectSettingsExecute();
    // Closes the open kinds editor, or opens a new one.
    void actKindSettingsExecute();
    void actLogAsExecute();
    void actListUpdateExecute();
    void actChatExecute();
    void actImportListExecute();
    void actExportListExecute();
    void actExportToClipboardExecute();
    void actCopyToClipboardExecute();
    void actUserSettingsExecute();
    void actListAddExecute();
    void actListRenameExecute();
    void actListDeleteExecute();
    void editSearchChangeTracking();
    void btnClearEditClick();
    void MenuItem6Click();
    void actShowBranchesExecute();
    void actShowMenuExecute();
    void actShowMessagesExecute();
    void menuMessagesClick();
    void menuScanerClick();
    void menuConferenceClick();
    void menuKindsClick();
    void menuPersonalSettingsClick();
    void menuConnectClick();
    void FormDeactivate();
    void FormSaveState();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void createMenus();
    void createImages();
    // Begins the end of the program: stops the tasks from starting and the
    // timers, ends the calls waiting on the server and waits for the running
    // tasks, keeping their hand-offs and the window's events flowing. False
    // while another close is waiting.
    bool FormClose();
    // Key-down of the window and of the search box; true when the key was used.
    bool editSearchKeyDown(QKeyEvent *event);
    void editSearchClick();
    void listContextMenu(TMyItem *entry, const QPoint &globalPos);
    // Presses and releases on the window itself (no control took them).
    void FormMouseDown(QMouseEvent *event);
    void FormMouseUp(QMouseEvent *event);
    void FormResize();
    // Pulls the window's top onto a display's work-area top within 30 px.
    void SnapToWorkArea();
    // The end of a move of the window: the final position is stored, then
    // snapped.
    void EndOfMove();
    // The platform's move has left the window still for a moment: it is over.
    void MoveSettled();
    void placeLeftBar();
    void placeRightBar();
    void slide(QVariantAnimation *animation, double to);
    bool itemDropAllowed(TMyItem *target, TMyItem *source) const;
    bool backgroundDropAllowed(TMyItem *source) const;
    void askMove(const QString &text);
    TMyItem *addListItem(int rec_no, TMyItem *container, const QString &name);

    bool m_shown = false;
    bool m_closing = false;
    bool m_closed = false;
    // The running unread-count poll: the next one waits until it is done.
    TaskHandle m_countPoll;
    // Why the polls fail, while they do: logged once, not every 3 s.
    QString m_countPollFailure;
    void ApplyCountPoll(const QList<QPair<QString, QString>> &rows);
    // `message` as the user reads it, `logged` as the log has it.
    void ShowCountPollFailure(const QString &message, const QString &logged);
    // The refusal of an append, while its box is open: a burst of appends (an
    // import) refused alike opens one box, not one per row.
    QPointer<QMessageBox> m_appendRefusal;
    int m_listLoad = 0;
    // The statement of the latest load, and the number of the load to make
    // again (0: none).
    std::function<void(TaskQuery &)> m_listPrepare;
    int m_failedListLoad = 0;

    double m_leftWidth = 0;
    double m_leftMargin = 0;
    double m_rightWidth = 0;
    double m_rightMargin = 0;
    // Moving the window by its background: the platform's move when it offers
    // one, else by hand from the press point; either starts only once the
    // pointer has moved with the button held.
    bool m_movePending = false;
    QPoint m_movePress;
    bool m_systemMove = false;
    bool m_systemMoveReleased = false;
    bool m_handMove = false;
    QPoint m_handMoveOffset;
    QTimer *m_moveSettled = nullptr;
    QTimer *m_resizeSettled = nullptr;
    // Set at creation, logged once the log has been emptied for the start.
    QString m_iconFontNote;
};

extern TfrmStart *frmStart;
