/*
 * Runs the application's main window: a title bar with a branch button, a search box and a menu
 * button, over a list area with a left panel and a side menu that slide in and out. Construction
 * builds the glyph images, the actions and widgets, and the popup menus, then reads settings files
 * and restores the window's place and size. Typing in the search box, Refresh and SetItemId
 * restart a short timer; when it fires, a list query runs as a background task, and the rows come
 * back to the UI thread to update entries by name. Action states are recomputed whenever the event
 * loop is about to block and whenever a popup menu opens. Closing waits, with the event loop
 * running, until every background task has finished.
 */
#include "TfrmStart.h"

#include "ListRules.h"
#include "MessageCounts.h"
#include "SettingsFile.h"
#include "ShowMessage.h"
#include "TMyList.h"
#include "TaskQuery.h"
#include "TfrmChat.h"
#include "TfrmConnect.h"
#include "WindowPlacement.h"
#include "db/DbError.h"
#include "db/Query.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The one main window, set by the constructor and cleared by its destructor; background tasks
// check it for null before logging through it.
TfrmStart *frmStart = nullptr;
// When not empty, these replace the platform's documents folder and the program's own folder in
// documentsFolder and programFolder, and so change where FormCreate looks for settings.
QString TfrmStart::documentsFolderOverride;
QString TfrmStart::programFolderOverride;

namespace {

// Item data role for the second, smaller line that SideMenuDelegate draws under a side-menu row;
// Qt::UserRole itself already holds the item's name (see addMenuItem).
constexpr int kMenuDetailRole = Qt::UserRole + 1;
// AddLog keeps at most this many lines and drops the oldest first.
constexpr int kLogLines = 50;

// Background of an item entry, and of the selected one.
const QColor kItemBack(0xB0, 0xC4, 0xDE);
const QColor kSelectedBack(0xAD, 0xD8, 0xE6);
// Grey used for the date that ItemPainting writes at the top right of an entry.
const QColor kDateText(0x80, 0x80, 0x80);

// Where the pointer is taken to be while no button holds it.
const QPointF kFarPoint(-100000, -100000);
// Duration in milliseconds of every slide of the left panel and of the side menu.
constexpr int kSlideMs = 200;
// Widest the side menu gets; a narrower list area gives the panel its own full width (see
// actShowMenuExecute and FormResize).
constexpr int kSideMenuWidth = 300;

// The glyphs of the window's image list, by index.
constexpr char32_t kGlyphs[] = {0xF003, 0xF075, 0xF00D, 0xF0DC, 0xF0DD, 0xF03D, 0xF3C9, 0xF0C0,
                                0xF802, 0xF5FD, 0xF141, 0xF142, 0xF02A, 0xF2C0, 0xF4FF};
// Family the glyph images are drawn in; createImages checks that it is installed, ignoring case,
// and leaves the images blank if it is not.
const QString kIconFamily = QStringLiteral("Font Awesome 6 Free");

// The override comes first; otherwise the platform's writable documents location is used.
QString documentsFolder()
{
    if (!TfrmStart::documentsFolderOverride.isEmpty())
        return TfrmStart::documentsFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The override comes first; otherwise the folder of the running executable is used.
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
    // Existence is checked before the reader is called; each line that is read goes through
    // SettingsUpdate, so a file merged later sets its keys after an earlier file has.
    if (QFile::exists(path) && SettingsFile::read(path, lines))
        w.SettingsUpdate(lines);
}

// Copy of the base font, sized in pixels instead of points, with boldness set either way.
QFont pixelFont(const QFont &base, int pixels, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Side-menu rows: picture, text and a detail line under it.
class SideMenuDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row is drawn as a translucent white fill when selected, then a 24×24 icon 8 px from the
    // left edge and centred vertically, then text starting 42 px in. A disabled row draws its icon
    // in Disabled mode and its text in grey. With no detail the caption is centred vertically;
    // with a detail, the caption sits at the top in 14 px and the detail at the bottom in 11 px.
    // For example, "Конференция" with "В разработке" takes two lines, while "Входящие" before any
    // detail is set takes one.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The painter is shared by every row, so the pen and font changes below are undone by
        // restore before the next row is drawn.
        painter->save();
        const QRectF r = option.rect;
        const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
        if (option.state.testFlag(QStyle::State_Selected))
            painter->fillRect(r, QColor(255, 255, 255, 90));
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter,
                       QRect(int(r.left()) + 8, int(r.top() + (r.height() - 24) / 2), 24, 24),
                       Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        const QString detail = index.data(kMenuDetailRole).toString();
        // The box leaves 42 px on the left for the icon column, 4 px on the right and 2 px above
        // and below.
        const QRectF textBox(r.left() + 42, r.top() + 2, r.width() - 46, r.height() - 4);
        painter->setPen(enabled ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
        painter->setFont(pixelFont(option.font, 14, false));
        const int align = Qt::AlignLeft | Qt::TextSingleLine;
        if (detail.isEmpty()) {
            painter->drawText(textBox, align | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
        } else {
            painter->drawText(textBox, align | Qt::AlignTop,
                              index.data(Qt::DisplayRole).toString());
            painter->setPen(QColor(0x50, 0x50, 0x50));
            painter->setFont(pixelFont(option.font, 11, false));
            painter->drawText(textBox, align | Qt::AlignBottom, detail);
        }
        painter->restore();
    }
};

} // namespace

// The order matters: images come first because actions and menu rows take their icons from Images
// through Image(); menus come after the actions they mirror; FormCreate runs last, because it
// reads settings into widgets that must already exist and ends in LoadWindowState, which needs
// Title and Main.
TfrmStart::TfrmStart(QWidget *parent) : QWidget(parent)
{
    frmStart = this;
    createImages();
    createComponents();
    createMenus();
    FormCreate();
    // The platform offers no update event for actions: their state is brought up
    // to date whenever the event loop has handled what was pending, so it is
    // current before the next key press or click is taken.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TfrmStart::UpdateActions);
}

// The global pointer is cleared only if it still names this window, so a pointer to another window
// is left alone.
TfrmStart::~TfrmStart()
{
    if (TimerStart)
        TimerStart->stop();
    if (frmStart == this)
        frmStart = nullptr;
}

// One 50×50 transparent image is built per glyph code, with the glyph drawn centred in black at 40
// px. NoFontMerging keeps a missing glyph from being drawn from some other font. When the family
// is missing, the images stay blank but one is still made for every code, so each index keeps its
// meaning. The two 16×16 copies made at the end are the e-mail and messenger marks that
// ItemPainting draws.
void TfrmStart::createImages()
{
    Images.clear();
    QFont glyphFont(kIconFamily);
    glyphFont.setStyleStrategy(QFont::NoFontMerging);
    glyphFont.setWeight(QFont::Black);
    glyphFont.setPixelSize(40);
    const bool haveFont = QFontDatabase::families().contains(kIconFamily, Qt::CaseInsensitive);
    if (!haveFont)
        AddLog(QStringLiteral("Шрифт значков «") + kIconFamily + QStringLiteral("» не найден"));
    // Image n of the list is the glyph at index n of kGlyphs; Image(index) and the menu rows rely
    // on that order.
    for (const char32_t code : kGlyphs) {
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (haveFont) {
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(glyphFont);
            p.setPen(Qt::black);
            // fromUcs4 with a length of 1 builds the string from the full 32-bit code point, so a
            // code beyond 16 bits would still give a single character.
            p.drawText(QRect(0, 0, 50, 50), Qt::AlignCenter, QString::fromUcs4(&code, 1));
        }
        Images.append(image);
    }
    icon_email = Images.at(0).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icon_messager = Images.at(1).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// An index outside the list gives a null icon instead of an out-of-range access, so a caller only
// loses its icon.
QIcon TfrmStart::Image(int index) const
{
    if (index < 0 || index >= Images.size())
        return {};
    return QIcon(QPixmap::fromImage(Images.at(index)));
}

// Builds the widget tree: the 45 px Title frame with the branch button, the search box with its
// clear button and the menu button; below it Main, holding LeftBar and the list; and the Layout1
// overlay holding RightBar and the menu list. It also makes the actions with their shortcuts, the
// two slide animations, the timers, and every connection from the list's entry signals to the
// handlers below.
void TfrmStart::createComponents()
{
    // Makes the velmo resource available before the style sheet is read from it.
    Q_INIT_RESOURCE(velmo);
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Velmo - Чат"));
    resize(600, 636);
    setMinimumSize(300, 28);
    // If the style sheet cannot be opened, Styles keeps its current text and that text is applied
    // anyway.
    QFile style(QStringLiteral(":/velmo.qss"));
    if (style.open(QIODevice::ReadOnly))
        Styles = QString::fromUtf8(style.readAll());
    setStyleSheet(Styles);

    // Each action is owned by the window and added to it, so its shortcut works while the window
    // is active, even though most actions are reached through menus.
    auto action = [this](QAction *&slot, const char *name, const QString &caption,
                         const QKeySequence &shortcut = {}) {
        slot = new QAction(caption, this);
        slot->setObjectName(QString::fromLatin1(name));
        slot->setShortcut(shortcut);
        addAction(slot);
    };
    action(actListAdd, "actListAdd", QStringLiteral("Добавить"),
           QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    action(actListRename, "actListRename", QStringLiteral("Редактировать"),
           QKeySequence(QStringLiteral("Ctrl+Alt+E")));
    action(actListDelete, "actListDelete", QStringLiteral("Удалить"),
           QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    action(actListUpdate, "actListUpdate", QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5));
    action(actKindSettings, "actKindSettings", QStringLiteral("Фильтры типов"),
           QKeySequence(QStringLiteral("Alt+F")));
    actKindSettings->setToolTip(QStringLiteral("Фильтры типов"));
    action(actChat, "actChat", QStringLiteral("Чат"), QKeySequence(QStringLiteral("Ctrl+M")));
    action(actLogAs, "actLogAs", QStringLiteral("Войти под пользователем"));
    action(actImportList, "actImportList", QStringLiteral("Импорт контактов ..."),
           QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    action(actExportList, "actExportList", QStringLiteral("Экспорт контактов ..."),
           QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    action(actUserSettings, "actUserSettings", QStringLiteral("Мои настройки"));
    action(actConnectSettings, "actConnectSettings", QStringLiteral("Настройки подключения"));
    // This action has no caption and createMenus links no menu item to it, so it is reached here
    // through its shortcut.
    action(actExportToClipboard, "actExportToClipboard", QString(),
           QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    action(actCopyToClipboard, "actCopyToClipboard", QStringLiteral("Копировать"),
           QKeySequence(QStringLiteral("Ctrl+C")));
    action(actShowMessages, "actShowMessages", QString());
    action(actShowBranches, "actShowBranches", QString());
    action(actShowMenu, "actShowMenu", QString());
    // Icons are picked by their index into Images; an index without an image gives an empty icon.
    actShowMessages->setIcon(Image(1));
    actShowBranches->setIcon(Image(8));
    actShowMenu->setIcon(Image(11));
    // The checked state is the open or closed state of the left panel and of the side menu;
    // FormResize, HideMenu and the Execute handlers all read it.
    actShowBranches->setCheckable(true);
    actShowMenu->setCheckable(true);
    connect(actConnectSettings, &QAction::triggered, this, &TfrmStart::actConnectSettingsExecute);
    connect(actListUpdate, &QAction::triggered, this, &TfrmStart::actListUpdateExecute);
    connect(actChat, &QAction::triggered, this, &TfrmStart::actChatExecute);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // A flat tool button that never takes focus, so a click leaves focus in the search box; a
    // height of 0 fixes only the width and lets the layout set the height.
    auto speedButton = [](QWidget *parent, const char *name, int width, int height) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(24, 24));
        if (height > 0)
            b->setFixedSize(width, height);
        else
            b->setFixedWidth(width);
        return b;
    };

    Title = new QFrame(this);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setFixedHeight(45);
    auto *titleRow = new QHBoxLayout(Title);
    titleRow->setContentsMargins(2, 0, 2, 0);
    titleRow->setSpacing(0);
    btnShowBranches = speedButton(Title, "btnShowBranches", 35, 33);
    btnShowBranches->setDefaultAction(actShowBranches);
    SearchBack = new QFrame(Title);
    SearchBack->setObjectName(QStringLiteral("SearchBack"));
    // 45 less 6 above and 6 below gives 33 px, the same height as the two title buttons.
    SearchBack->setFixedHeight(45 - 6 - 6);
    auto *searchRow = new QHBoxLayout(SearchBack);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(0);
    editSearch = new QLineEdit(SearchBack);
    editSearch->setObjectName(QStringLiteral("editSearch"));
    editSearch->setPlaceholderText(QStringLiteral("Поиск"));
    editSearch->setFont(pixelFont(editSearch->font(), 18, false));
    editSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The clear button fills the height of the search frame and, through btnClearEditClick,
    // empties the box and refreshes.
    btnDeleteAll = speedButton(SearchBack, "btnDeleteAll", 35, 0);
    btnDeleteAll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    btnDeleteAll->setIcon(Image(2));
    searchRow->addWidget(editSearch);
    searchRow->addWidget(btnDeleteAll);
    btnShowMenu = speedButton(Title, "btnShowMenu", 35, 33);
    btnShowMenu->setDefaultAction(actShowMenu);
    titleRow->addWidget(btnShowBranches, 0, Qt::AlignVCenter);
    titleRow->addSpacing(2);
    titleRow->addWidget(SearchBack, 1, Qt::AlignVCenter);
    titleRow->addSpacing(2);
    titleRow->addWidget(btnShowMenu, 0, Qt::AlignVCenter);
    root->addWidget(Title);

    Main = new QFrame(this);
    Main->setObjectName(QStringLiteral("Main"));
    auto *mainLayout = new QHBoxLayout(Main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    LeftBar = new QFrame(Main);
    LeftBar->setObjectName(QStringLiteral("LeftBar"));
    // The list gets stretch 1, so it takes whatever width LeftBar leaves while the panel slides.
    ScrollBar = new TMyList(Main);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    mainLayout->addWidget(LeftBar);
    mainLayout->addWidget(ScrollBar, 1);
    root->addWidget(Main, 1);

    // The side menu lies over the list; only the panel itself takes presses. It
    // is placed by hand, as its right margin slides it past the window's edge.
    Layout1 = new QWidget(Main);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    RightBar = new QFrame(Layout1);
    RightBar->setObjectName(QStringLiteral("RightBar"));
    auto *menuColumn = new QVBoxLayout(RightBar);
    menuColumn->setContentsMargins(1, 1, 0, 1);
    Menu = new QListWidget(RightBar);
    Menu->setObjectName(QStringLiteral("Menu"));
    Menu->setItemDelegate(new SideMenuDelegate(Menu));
    Menu->setFrameShape(QFrame::NoFrame);
    Menu->setFocusPolicy(Qt::NoFocus);
    menuColumn->addWidget(Menu);
    // A resize of Main or LeftBar reaches eventFilter, which places the matching panel again.
    Main->installEventFilter(this);
    LeftBar->installEventFilter(this);
    // The overlay sits above the list and stays hidden until placeRightBar finds part of the panel
    // showing.
    Layout1->raise();
    Layout1->hide();

    // Each animation runs a margin in pixels for kSlideMs; every new value is stored and the panel
    // is placed again, so the slide is drawn frame by frame.
    auto animation = [this](QVariantAnimation *&slot, const char *name, auto apply) {
        slot = new QVariantAnimation(this);
        slot->setObjectName(QString::fromLatin1(name));
        slot->setDuration(kSlideMs);
        connect(slot, &QVariantAnimation::valueChanged, this,
                [apply](const QVariant &value) { apply(value.toDouble()); });
    };
    // The left margin runs between minus the panel width (fully out to the left) and 0 (fully in).
    animation(LeftBarAni, "LeftBarAni", [this](double margin) {
        m_leftMargin = margin;
        placeLeftBar();
    });
    animation(RightBarAni, "RightBarAni", [this](double margin) {
        m_rightMargin = margin;
        placeRightBar();
    });
    connect(actShowBranches, &QAction::triggered, this, &TfrmStart::actShowBranchesExecute);
    connect(actShowMenu, &QAction::triggered, this, &TfrmStart::actShowMenuExecute);
    connect(actShowMessages, &QAction::triggered, this, &TfrmStart::actShowMessagesExecute);

    // The name goes under Qt::UserRole; an image of -1 leaves the row without an icon, and 38 px
    // is the default row height.
    auto addMenuItem = [this](const char *name, const QString &text, int image, int height = 38) {
        auto *item = new QListWidgetItem(text, Menu);
        item->setData(Qt::UserRole, QString::fromLatin1(name));
        if (image >= 0)
            item->setIcon(Image(image));
        item->setSizeHint(QSize(0, height));
        return item;
    };
    menuMessages = addMenuItem("menuMessages", QStringLiteral("Входящие"), 1);
    menuScaner = addMenuItem("menuScaner", QStringLiteral("Сканер штрихкодов"), 12);
    menuConference = addMenuItem("menuConference", QStringLiteral("Конференция"), 5);
    SetMenuDetail(menuConference, QStringLiteral("В разработке"));
    // A caption row: it may only be enabled, not selected, and the click dispatcher below has no
    // branch for it.
    ListBoxItem3 = addMenuItem("ListBoxItem3", QStringLiteral("Настройки подключения"), -1, 31);
    ListBoxItem3->setFlags(Qt::ItemIsEnabled);
    menuKinds = addMenuItem("menuKinds", QStringLiteral("Фильтры типов"), 10);
    menuMore = addMenuItem("menuMore", QStringLiteral("Прочие операции"), 4);
    menuPersonalSettings =
        addMenuItem("menuPersonalSettings", QStringLiteral("Персональные настройки"), 14);
    menuConnect = addMenuItem("menuConnect", QStringLiteral("Настройка подключения"), 9);
    // Rows are told apart by pointer; a click on a row with no branch here, such as the caption or
    // menuMore, does nothing.
    connect(Menu, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item == menuMessages)
            menuMessagesClick();
        else if (item == menuScaner)
            menuScanerClick();
        else if (item == menuConference)
            menuConferenceClick();
        else if (item == menuKinds)
            menuKindsClick();
        else if (item == menuPersonalSettings)
            menuPersonalSettingsClick();
        else if (item == menuConnect)
            menuConnectClick();
    });

    // A single-shot 300 ms countdown; each restart from typing, Refresh or SetItemId pushes the
    // list load back, so a quick burst of changes gives one load.
    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(300);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, &TfrmStart::TimerStartTimer);
    // Repeats every 3 s once FormShow starts it, and polls the message counts.
    TimerCheckMess = new QTimer(this);
    TimerCheckMess->setObjectName(QStringLiteral("TimerCheckMess"));
    TimerCheckMess->setInterval(3000);
    connect(TimerCheckMess, &QTimer::timeout, this, &TfrmStart::TimerCheckMessTimer);

    // Every change of the search text restarts the countdown.
    connect(editSearch, &QLineEdit::textChanged, this, &TfrmStart::editSearchChangeTracking);
    // Keys and presses in the search box pass through eventFilter before the box gets them.
    editSearch->installEventFilter(this);
    connect(btnDeleteAll, &QToolButton::clicked, this, &TfrmStart::btnClearEditClick);
    connect(ScrollBar, &TMyList::EntryContextMenu, this, &TfrmStart::listContextMenu);
    // The list reports a null entry for a press on its background, and such presses go to the
    // ScrollBar handlers.
    connect(ScrollBar, &TMyList::EntryMousePress, this, [this](TMyItem *entry, QMouseEvent *e) {
        if (entry)
            ItemMouseDown(entry, e);
        else
            ScrollBarMouseDown(e);
    });
    connect(ScrollBar, &TMyList::EntryMouseMove, this, [this](TMyItem *entry, QMouseEvent *e) {
        if (entry)
            ItemMouseMove(entry, e);
    });
    connect(ScrollBar, &TMyList::EntryMouseRelease, this, [this](TMyItem *entry, QMouseEvent *e) {
        if (entry)
            ItemMouseUp(entry, e);
    });
    connect(ScrollBar, &TMyList::EntryDragMove, this, [this](TMyItem *entry, QDragMoveEvent *e) {
        if (entry)
            ItemDragOver(entry, e);
        else
            ScrollBarDragOver(e);
    });
    connect(ScrollBar, &TMyList::EntryDrop, this, [this](TMyItem *entry, QDropEvent *e) {
        if (entry)
            ItemDragDrop(entry, e);
        else
            ScrollBarDragDrop(e);
    });

    // A move by the platform keeps the pointer's release to itself; the window
    // takes the move as released once it has stood still for a moment.
    m_moveSettled = new QTimer(this);
    m_moveSettled->setSingleShot(true);
    m_moveSettled->setInterval(300);
    // The timeout acts only while the platform move is still marked, so it does nothing once a
    // real release has ended the move.
    connect(m_moveSettled, &QTimer::timeout, this, [this] {
        if (m_systemMove)
            FormMouseUp(nullptr);
    });
    // The session's end is the window's save-state moment.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TfrmStart::FormSaveState);
}

// Builds two popup menus, one for an entry and one for the list background, whose items stand in
// for the window's actions.
void TfrmStart::createMenus()
{
    // A menu item mirrors its action's state and runs the action when chosen.
    auto link = [this](QMenu *menu, QAction *&slot, const char *name, QAction *target,
                       const QString &text = {}) {
        slot = new QAction(menu);
        slot->setObjectName(QString::fromLatin1(name));
        QAction *item = slot;
        // Copies text (or the fixed override), enabled, visible, checkable and checked from the
        // target; it runs once now and again on each change of the target.
        auto mirror = [item, target, text] {
            item->setText(text.isEmpty() ? target->text() : text);
            item->setEnabled(target->isEnabled());
            item->setVisible(target->isVisible());
            item->setCheckable(target->isCheckable());
            item->setChecked(target->isChecked());
        };
        mirror();
        slot->setShortcut(target->shortcut());
        // The shortcut is shown as a hint but only acts while the menu itself has focus, so the
        // key stays with the window's action and is not claimed twice in the same scope.
        slot->setShortcutContext(Qt::WidgetShortcut);
        connect(target, &QAction::changed, slot, mirror);
        // Choosing the item goes through RunAction, which recomputes action states first, so an
        // item shown as enabled a moment ago cannot run an action that has since become disabled.
        connect(slot, &QAction::triggered, this, [this, target] { RunAction(target); });
        menu->addAction(slot);
    };

    pmListItem = new QMenu(this);
    pmListItem->setObjectName(QStringLiteral("pmListItem"));
    link(pmListItem, miChat, "miChat", actChat);
    pmListItem->addSeparator();
    link(pmListItem, MenuItem9, "MenuItem9", actCopyToClipboard);
    link(pmListItem, miListAddInside, "miListAddInside", actListAdd);
    link(pmListItem, miListRename, "miListRename", actListRename);
    link(pmListItem, miListDelete, "miListDelete", actListDelete);
    pmListItem->addSeparator();
    link(pmListItem, MenuItem2, "MenuItem2", actLogAs);

    pmList = new QMenu(this);
    pmList->setObjectName(QStringLiteral("pmList"));
    link(pmList, MenuItem5, "MenuItem5", actListAdd);
    link(pmList, miKindsSettings, "miKindsSettings", actKindSettings);
    link(pmList, MenuItem1, "MenuItem1", actImportList);
    link(pmList, miExportList, "miExportList", actExportList);
    MenuItem6 = pmList->addAction(QStringLiteral("Логи"));
    MenuItem6->setObjectName(QStringLiteral("MenuItem6"));
    connect(MenuItem6, &QAction::triggered, this, &TfrmStart::MenuItem6Click);
    link(pmList, MenuItem10, "MenuItem10", actListUpdate);
    pmList->addSeparator();
    // This item shows its own caption instead of the action's text, while its state still follows
    // the action.
    link(pmList, MenuItem3, "MenuItem3", actUserSettings, QStringLiteral("Персональные настройки"));
    link(pmList, MenuItem7, "MenuItem7", actConnectSettings);

    // A menu shows the state of the moment it opens.
    connect(pmListItem, &QMenu::aboutToShow, this, &TfrmStart::UpdateActions);
    connect(pmList, &QMenu::aboutToShow, this, &TfrmStart::UpdateActions);
}

// A right-click on the list background closes the side menu and opens the background menu at the
// pointer.
void TfrmStart::listContextMenu(TMyItem *entry, const QPoint &globalPos)
{
    // An entry opens its menu on the press itself (ItemMouseDown).
    if (entry)
        return;
    HideMenu();
    pmList->popup(globalPos);
}

// A null item is ignored.
void TfrmStart::SetMenuDetail(QListWidgetItem *item, const QString &detail)
{
    if (item)
        item->setData(kMenuDetailRole, detail);
}

// A null item gives an empty detail.
QString TfrmStart::MenuDetail(const QListWidgetItem *item)
{
    return item ? item->data(kMenuDetailRole).toString() : QString();
}

// Puts the window into its starting state: panels closed, folders prepared, settings merged,
// stored ids read back, and the window's place and size restored.
void TfrmStart::FormCreate()
{
    Settings.clear();
    // The side panels start closed.
    LeftBar->setVisible(false);
    LeftBar->setFixedWidth(0);
    RightBar->setVisible(false);
    // A width and a margin of 0 make placeLeftBar give the panel no width at all.
    m_leftWidth = m_leftMargin = m_rightWidth = m_rightMargin = 0;
    actShowBranches->setChecked(false);
    actShowMenu->setChecked(false);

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

    // Identity, log and counters are reset before settings are read, so only the keys found below
    // bring values back.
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

    // The per-user file is merged first and the file beside the program second, so its lines are
    // set last.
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
        // Each id falls back to its current value when the key is missing or unreadable: -1 for
        // the branch, auth id and auth branch, and item_id's own starting value.
        branch_id = Settings.integer(QStringLiteral("branches.id"), branch_id);
        item_id = Settings.integer(QStringLiteral("item.id"), item_id);
        auth_id = Settings.integer(QStringLiteral("auth.id"), auth_id);
        auth_pid = Settings.value(QStringLiteral("auth.pid"));
        auth_branch = Settings.integer(QStringLiteral("auth.branch"), auth_branch);
    } catch (...) {
    }
    // Actions get their first state before the window shows, and the placement is read only now
    // because it uses start.* keys from the merged settings.
    UpdateActions();
    LoadWindowState();
}

// FormShow runs on the first show only; showing the window again later does not repeat it.
void TfrmStart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Activation changes map to FormActivate when the window becomes active and FormDeactivate when it
// stops being active.
void TfrmStart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

// The connection template takes its server, database, port (3306 when missing), user and password
// from the settings. Then the connection form's start timer is restarted, the network name is
// logged, and message polling begins. Stopping the timer before starting it makes the countdown
// begin afresh even if it was already running.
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

// With a usable connection the search box gets focus; without one the connection settings action
// is triggered.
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

// Empty text is not logged. The stamp has the form HH:MM:SS.ms with an unpadded millisecond part;
// for example 9:05:03 and 7 ms gives "09:05:03.7: ". The lock is needed because background tasks
// call this method from their own threads.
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

// Returns a copy taken under the lock, so the caller can read it while tasks keep adding lines.
QStringList TfrmStart::log_full() const
{
    QMutexLocker lock(&m_logLock);
    return m_log;
}

// Null handles are skipped; a task counts only while it has not finished.
bool TfrmStart::HasRunningTasks() const
{
    return std::any_of(tasks.cbegin(), tasks.cend(),
                       [](const TaskHandle &t) { return t && !t->isFinished(); });
}

// Finished handles are dropped on each add, so the list holds little more than the tasks still
// running.
void TfrmStart::AddTask(TaskHandle task)
{
    tasks.removeIf([](const TaskHandle &t) { return t->isFinished(); });
    tasks.append(std::move(task));
}

// Each line is split into a name and a value by NameValueList and set one by one, so a later line
// with the same name is set after an earlier one.
void TfrmStart::SettingsUpdate(const QStringList &newsettings)
{
    for (const QString &line : newsettings)
        Settings.setValue(NameValueList::nameOf(line), NameValueList::valueOf(line));
}

// Writes every settings line to the per-user file.
void TfrmStart::SaveSettings()
{
    SettingsFile::write(store_settings, Settings.lines());
}

// Copies the connection's settings and the login into the settings and writes the file. When no
// branch has been chosen yet (branch_id below 0), the login's branch becomes the current branch
// and is stored too.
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

// ------------------------------------------------------------------ placement

namespace {

// A remembered size as a whole number of pixels a window can have.
int pixels(double value)
{
    // Clamps to the range a widget size may take, then rounds; for example -5 gives 0 and 640.6
    // gives 641.
    return int(std::lround(std::clamp(value, 0.0, double(QWIDGETSIZE_MAX))));
}

} // namespace

// Expanded defaults to true, and the current size is the fallback for each missing dimension. The
// width is always applied; the stored height only when expanded, because a collapsed window gets
// its fixed height from SetExpanded. The position is restored one coordinate at a time: with only
// start.left stored, the window moves to that left and keeps its current top.
void TfrmStart::LoadWindowState()
{
    expanded = WindowPlacement::readBool(Settings.value(QStringLiteral("start.expanded")), true);
    mainWidth = width();
    mainHeight = height();
    mainWidth =
        WindowPlacement::readNumber(Settings.value(QStringLiteral("start.width")), mainWidth);
    mainHeight =
        WindowPlacement::readNumber(Settings.value(QStringLiteral("start.height")), mainHeight);
    resize(pixels(mainWidth), expanded ? pixels(mainHeight) : height());
    int left = 0;
    int top = 0;
    const bool haveLeft =
        NameValueList::parseInteger(Settings.value(QStringLiteral("start.left")), left);
    const bool haveTop =
        NameValueList::parseInteger(Settings.value(QStringLiteral("start.top")), top);
    if (haveLeft || haveTop)
        move(haveLeft ? left : x(), haveTop ? top : y());
    // Applies the height limits and the visibility of the list area for the restored state.
    SetExpanded(expanded);
}

// Nothing is stored while the frame is at least as wide as its screen, so a window filling the
// screen's width does not replace the remembered size. The state goes in as "-1" or "0", the width
// always, the height only while expanded so a collapsed window keeps the last open height, and the
// frame's top-left as the position.
void TfrmStart::StoreWindowState()
{
    const QScreen *display = screen();
    if (!display || frameGeometry().width() >= display->geometry().width())
        return;
    try {
        Settings.setValue(QStringLiteral("start.expanded"),
                          expanded ? QStringLiteral("-1") : QStringLiteral("0"));
        mainWidth = width();
        Settings.setValue(QStringLiteral("start.width"), QString::number(width()));
        if (expanded) {
            mainHeight = height();
            Settings.setValue(QStringLiteral("start.height"), QString::number(height()));
        }
        Settings.setValue(QStringLiteral("start.left"), QString::number(frameGeometry().x()));
        Settings.setValue(QStringLiteral("start.top"), QString::number(frameGeometry().y()));
        SaveSettings();
    } catch (...) {
    }
}

// Sets the height limits for the open or collapsed state, resizes, and shows or hides the list
// area.
void TfrmStart::SetExpanded(bool value)
{
    expanded = value;
    // A key that already reads as this state stays as it is, so that a missing
    // key (read as expanded) is not added on every start.
    const QString key = QStringLiteral("start.expanded");
    if (WindowPlacement::readBool(Settings.value(key), true) != value)
        Settings.setValue(key, value ? QStringLiteral("-1") : QStringLiteral("0"));
    // Heights here are of the client area; the frame is the platform's.
    const int title = Title->minimumHeight();
    if (value) {
        // Frame height less client height is what the platform adds around the window; removing it
        // from the screen height gives the tallest client area that still fits, for example 1080 -
        // 31 = 1049. The maximum never drops below the title height.
        const int frame = frameGeometry().height() - height();
        const QScreen *display = screen();
        const int tallest = display ? display->geometry().height() - frame : QWIDGETSIZE_MAX;
        setMinimumHeight(title);
        setMaximumHeight(std::max(title, tallest));
        // A maximised window keeps the height its state gives it.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            resize(width(), pixels(mainHeight));
    } else {
        // Collapsed, the window is fixed to the title bar's height.
        setFixedHeight(title);
    }
    // The list area would squeeze the title bar out of so low a window.
    Main->setVisible(value);
}

void TfrmStart::FormSaveState()
{
    StoreWindowState();
}

// Presses that no child took reach the window itself and start a move of the window.
void TfrmStart::mousePressEvent(QMouseEvent *event)
{
    FormMouseDown(event);
    QWidget::mousePressEvent(event);
}

// In a move by hand, the window follows the pointer and keeps the offset between the pointer and
// the frame's top-left corner measured at the press.
void TfrmStart::mouseMoveEvent(QMouseEvent *event)
{
    if (m_handMove && event->buttons().testFlag(Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_handMoveOffset);
    QWidget::mouseMoveEvent(event);
}

void TfrmStart::mouseReleaseEvent(QMouseEvent *event)
{
    FormMouseUp(event);
    QWidget::mouseReleaseEvent(event);
}

// Only the left button moves the window. A move by the platform is tried first, and the move by
// hand is used only when that fails; the offset is stored in either case.
void TfrmStart::FormMouseDown(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QWindow *window = windowHandle();
    m_systemMove = window && window->startSystemMove();
    m_handMove = !m_systemMove;
    m_handMoveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

// The event is not used, so the settle timer can call this with null. Both kinds of move end, the
// settle timer stops, the state is stored while the window is visible, and the window is snapped
// to a work area.
void TfrmStart::FormMouseUp(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_systemMove = false;
    m_handMove = false;
    m_moveSettled->stop();
    if (isVisible())
        StoreWindowState();
    SnapToWorkArea();
}

// The top of every screen's available area is collected, and WindowPlacement::snapTop gives the
// top the frame should have; the window moves only when that differs from where it is.
void TfrmStart::SnapToWorkArea()
{
    QList<double> tops;
    const QList<QScreen *> displays = QGuiApplication::screens();
    for (const QScreen *display : displays)
        tops.append(display->availableGeometry().top());
    const QRect outer = frameGeometry();
    const int top = WindowPlacement::snapTop(outer.top(), tops);
    if (top != outer.top())
        move(outer.left(), top);
}

// During a move by the platform, each move restarts the 300 ms settle timer, which fires only once
// the moves have stopped.
void TfrmStart::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_systemMove)
        m_moveSettled->start();
}

// Every resize goes through FormResize.
void TfrmStart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// The state is stored while visible, and open panels keep their sizes relative to the list area:
// the left panel takes half of Main and the menu takes up to 300 px. For example, with Main 800 px
// wide the left panel is 400 and the menu 300; at 250 px the menu takes all 250.
void TfrmStart::FormResize()
{
    if (isVisible())
        FormSaveState();
    if (actShowBranches->isChecked()) {
        m_leftWidth = Main->width() / 2.0;
        placeLeftBar();
    }
    if (actShowMenu->isChecked()) {
        m_rightWidth = std::min(Main->width(), kSideMenuWidth);
        placeRightBar();
    }
}

// Leaving the window closes the side menu.
void TfrmStart::FormDeactivate()
{
    HideMenu();
}

// ------------------------------------------------------------------ side panels

void TfrmStart::slide(QVariantAnimation *animation, double to)
{
    // The slide starts from the margin the panel has now, so reversing a slide halfway goes on
    // from where the panel stands instead of jumping to an end.
    const double from = animation == LeftBarAni ? m_leftMargin : m_rightMargin;
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void TfrmStart::placeLeftBar()
{
    // The panel takes its width less the part pushed out to the left; what it
    // holds keeps the full width and is shifted by the margin.
    const int shown = std::max(0, int(std::lround(m_leftWidth + m_leftMargin)));
    // For example, a width of 400 and a margin of -100 give a 300 px panel whose children sit at x
    // = -100 with the full 400 px, so their leftmost 100 px are cut off.
    LeftBar->setFixedWidth(shown);
    // Only direct children are moved; anything nested inside them keeps its own layout.
    const QList<QWidget *> content = LeftBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : content)
        w->setGeometry(int(std::lround(m_leftMargin)), 0, int(std::lround(m_leftWidth)),
                       LeftBar->height());
}

// The overlay covers Main. The panel's right edge sits at Main's right edge when the margin is 0,
// and a negative margin pushes it out past the edge; 20 px are left free at the bottom. For
// example, with Main 800 px wide and a 300 px panel, a margin of -300 puts it at x = 800, fully
// outside, while a margin of 0 puts it at x = 500.
void TfrmStart::placeRightBar()
{
    const QRect area = Main->rect();
    Layout1->setGeometry(area);
    const int width = int(std::lround(m_rightWidth));
    const int x = area.width() - int(std::lround(m_rightMargin)) - width;
    RightBar->setGeometry(x, 0, width, std::max(0, area.height() - 20));
    // The layer takes presses only where the panel shows.
    const QRect shown = RightBar->geometry() & Layout1->rect();
    // A panel that is hidden or pushed fully out hides the whole overlay, so the list gets every
    // press again.
    const bool visible = !RightBar->isHidden() && !shown.isEmpty();
    // The mask limits the overlay to the panel's visible part, so presses beside it reach the list
    // below.
    if (visible)
        Layout1->setMask(QRegion(shown));
    Layout1->setVisible(visible);
    if (visible)
        Layout1->raise();
}

// Opening places the panel fully out (margin equal to minus its width, half of Main) and slides it
// to 0; closing slides it back out. The panel stays visible, with a width of 0 once the slide
// ends.
void TfrmStart::actShowBranchesExecute()
{
    HideMenu();
    if (actShowBranches->isChecked()) {
        // The branch tree itself is not part of the program yet: the panel
        // slides in empty.
        LeftBar->setVisible(true);
        m_leftWidth = Main->width() / 2.0;
        m_leftMargin = -m_leftWidth;
        placeLeftBar();
        slide(LeftBarAni, 0);
    } else {
        slide(LeftBarAni, -m_leftWidth);
    }
}

// Unchecks the button and slides the panel out from wherever it is.
void TfrmStart::HideBranches()
{
    actShowBranches->setChecked(false);
    slide(LeftBarAni, -m_leftWidth);
}

// Opening places the menu fully past the right edge, slides it in, and refreshes which rows are
// enabled; closing slides it back out.
void TfrmStart::actShowMenuExecute()
{
    if (actShowMenu->isChecked()) {
        RightBar->setVisible(true);
        m_rightWidth = std::min(Main->width(), kSideMenuWidth);
        m_rightMargin = -m_rightWidth;
        placeRightBar();
        slide(RightBarAni, 0);
        UpdateMenuItems();
    } else {
        slide(RightBarAni, -m_rightWidth);
    }
}

// Does nothing while the menu is closed, so any handler may call it without checking first.
void TfrmStart::HideMenu()
{
    if (!actShowMenu->isChecked())
        return;
    actShowMenu->setChecked(false);
    slide(RightBarAni, -m_rightWidth);
}

// ------------------------------------------------------------------ side menu

void TfrmStart::menuMessagesClick()
{
    // The menu closes before the action runs.
    HideMenu();
    RunAction(actShowMessages);
}

void TfrmStart::menuScanerClick()
{
    // The code scanner window is not part of the program yet.
    HideMenu();
}

void TfrmStart::menuConferenceClick()
{
    HideMenu();
}

// This handler leaves the side menu open while it runs the action.
void TfrmStart::menuKindsClick()
{
    RunAction(actKindSettings);
}

void TfrmStart::menuPersonalSettingsClick()
{
    HideMenu();
    RunAction(actUserSettings);
}

// This handler also leaves the side menu open.
void TfrmStart::menuConnectClick()
{
    RunAction(actConnectSettings);
}

void TfrmStart::actShowMessagesExecute()
{
    ShowListWithMessages();
}

// Each tick polls the unread counts once.
void TfrmStart::TimerCheckMessTimer()
{
    CheckMessages();
}

// The login is taken on the UI thread, then the task calls chat_count and collects one (sender,
// count) pair per row. An error of any kind empties the pairs, so the counts shown are cleared
// when the result is applied. The result is handed back to the window through a QPointer, which
// becomes null if the window is destroyed.
void TfrmStart::CheckMessages()
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    QPointer<QObject> context(this);
    AddTask(BackgroundTask::start([=] {
        TaskQuery task;
        db::Query &query = task.query;
        QList<QPair<QString, QString>> rows;
        try {
            query.setSQL(QStringLiteral("CALL chat_count(:uid,:pid);"));
            task.bindLogin(uid, pid);
            query.open();
            for (query.first(); !query.eof(); query.next())
                rows.append({query.fieldByName(QStringLiteral("sender")).asString(),
                             query.fieldByName(QStringLiteral("cnt")).asString()});
        } catch (const db::DbError &e) {
            // A result of the wrong shape; server errors were logged already.
            rows.clear();
            // AddLog takes the log lock, so it may be called from the task's thread.
            if (frmStart)
                frmStart->AddLog(e.message());
        } catch (...) {
            rows.clear();
        }
        BackgroundTask::syncToUi(context, [&] {
            auto *w = static_cast<TfrmStart *>(context.data());
            const bool hadCounts = !w->messagecount.isEmpty();
            // Stores the new counts and total; the return value says whether counts were stored,
            // and together with hadCounts it decides whether the list must be repainted.
            const bool stored = MessageCounts::apply(w->messagecount, w->messagetotal, rows);
            // Counts that went away must not stay painted either.
            if (stored || hadCounts)
                w->ScrollBar->viewport()->update();
            // The total becomes the detail line under the "Входящие" row, and the menu is
            // repainted to show it.
            SetMenuDetail(w->menuMessages, MessageCounts::detail(w->messagetotal));
            w->Menu->viewport()->update();
        });
    }));
}

// Loads the list through list_select_mess along the same path as RunUpdateList, so it too counts
// as the newest load and supersedes earlier ones.
void TfrmStart::ShowListWithMessages()
{
    const int uid = auth_id;
    const QString pid = auth_pid;
    LoadListInBackground([=](TaskQuery &task) {
        task.query.setSQL(QStringLiteral("CALL list_select_mess(:uid,:pid);"));
        task.bindLogin(uid, pid);
    });
}

// ------------------------------------------------------------------ frame

bool TfrmStart::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the search box is consumed here, a press in the box closes the side menu, and
    // every other event goes on to the box.
    if (watched == editSearch) {
        if (event->type() == QEvent::KeyPress && editSearchKeyDown(static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::MouseButtonPress)
            editSearchClick();
    } else if (event->type() == QEvent::Resize && (watched == Main || watched == LeftBar)) {
        if (watched == Main)
            placeRightBar();
        else
            placeLeftBar();
    }
    // The base filter keeps nothing, so the watched widget still gets the event.
    return QWidget::eventFilter(watched, event);
}

void TfrmStart::keyPressEvent(QKeyEvent *event)
{
    // Keys that no control of the window used: typing anywhere goes to the
    // search box.
    if (editSearchKeyDown(event))
        return;
    // A printable key is sent on to the search box, so the first character typed with focus
    // elsewhere still lands in the box.
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        QCoreApplication::sendEvent(editSearch, event);
    else
        QWidget::keyPressEvent(event);
}

// Every key opens a collapsed window and moves focus to the search box. Escape also empties the
// box, which restarts the load countdown through textChanged, and is reported as consumed.
bool TfrmStart::editSearchKeyDown(QKeyEvent *event)
{
    const bool escape = event->key() == Qt::Key_Escape;
    if (escape)
        editSearch->clear();
    if (!editSearch->hasFocus())
        editSearch->setFocus();
    SetExpanded(true);
    return escape;
}

// A press in the search box closes the side menu.
void TfrmStart::editSearchClick()
{
    HideMenu();
}

// Restarts the countdown, so the load runs 300 ms after the last change.
void TfrmStart::editSearchChangeTracking()
{
    TimerStart->stop();
    TimerStart->start();
}

// A fast refresh keeps the entries, so the reload only shows and hides them.
void TfrmStart::btnClearEditClick()
{
    editSearch->clear();
    Refresh(true);
}

// Shows the kept log lines, oldest first, one per line.
void TfrmStart::MenuItem6Click()
{
    ShowMessage(log_full().join(u'\n'), this);
}

// A second close while the first one waits skips the save, since that save already ran.
void TfrmStart::closeEvent(QCloseEvent *event)
{
    // Closing the window is the desktop's save-state moment too: a move made
    // through the window frame is remembered as well.
    if (!m_closing)
        FormSaveState();
    // A refused close leaves the window open.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Both timers are stopped first, so no new task starts during the wait. Each pass runs a local
// event loop that ends as soon as the 10 ms poll sees no running task, or after 500 ms, and the
// outer loop checks again. For example, a task that ends after 1.2 s takes two full passes and
// part of a third.
bool TfrmStart::FormClose()
{
    // A second close while the first one waits is refused; the first one closes
    // the window when the tasks are done.
    if (m_closing)
        return false;
    m_closing = true;
    TimerCheckMess->stop();
    TimerStart->stop();
    // A task may be waiting for its step to run here, so the wait runs the
    // event loop: hand-offs and window events go on, 500 ms at a time.
    while (HasRunningTasks()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!HasRunningTasks())
                loop.quit();
        });
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        poll.start();
        loop.exec();
    }
    // Cleared again so that a later close is handled normally.
    m_closing = false;
    return true;
}

// ------------------------------------------------------------------ actions

void TfrmStart::UpdateActions()
{
    // Before createComponents has made the actions there is nothing to update.
    if (!actListAdd)
        return;
    // Adding needs a connection and admin rights; renaming and deleting need admin rights and a
    // selected item (Tag 0 or more, so not a header). Chat needs a login and an entry with ischat
    // equal to 1; "log in as" needs no login (auth_id -1) and a selected item; import is shown
    // only to admins.
    const bool conn = frmConnect && frmConnect->CanConnect();
    TMyItem *sel = selected.data();
    const bool itemSelected = sel && sel->Tag >= 0;
    actListAdd->setEnabled(conn && auth_isadmin);
    actListRename->setEnabled(auth_isadmin && itemSelected);
    actListDelete->setEnabled(auth_isadmin && itemSelected);
    actListUpdate->setEnabled(conn);
    actKindSettings->setEnabled(conn);
    actChat->setEnabled(sel && auth_id >= 0 && sel->ischat == 1);
    actLogAs->setEnabled(auth_id == -1 && itemSelected);
    actImportList->setEnabled(conn);
    actImportList->setVisible(auth_isadmin);
    actExportList->setEnabled(conn);
    actUserSettings->setEnabled(conn && auth_id >= 0);
    actConnectSettings->setEnabled(true);
    actExportToClipboard->setEnabled(true);
    actCopyToClipboard->setEnabled(true);
    actShowMessages->setEnabled(true);
    actShowBranches->setEnabled(conn);
    actShowMenu->setEnabled(true);
}

// States are recomputed first, so the trigger sees the current enabled state.
void TfrmStart::RunAction(QAction *action)
{
    UpdateActions();
    if (action)
        action->trigger(); // does nothing while the action is disabled
}

// The selection is cleared so no row is highlighted when the menu opens. Conference is always
// disabled, Inbox and personal settings need a login title, and personal settings shows that title
// under it. The scanner and the "more" row need a connection, the "more" row is hidden unless the
// user is a connected admin, and the connection row shows server_auto under it.
void TfrmStart::UpdateMenuItems()
{
    const bool conn = frmConnect && frmConnect->CanConnect();
    const auto enable = [](QListWidgetItem *item, bool on) {
        // A disabled row has no flags at all, and SideMenuDelegate draws it in grey.
        item->setFlags(on ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    };
    Menu->clearSelection();
    Menu->setCurrentItem(nullptr);
    enable(menuConference, false);
    enable(menuPersonalSettings, !auth_title.isEmpty());
    enable(menuMessages, !auth_title.isEmpty());
    SetMenuDetail(menuPersonalSettings, auth_title);
    enable(menuScaner, conn);
    enable(menuMore, conn);
    menuMore->setHidden(!(conn && auth_isadmin));
    SetMenuDetail(menuConnect, frmConnect ? frmConnect->server_auto : QString());
}

// Opens the chat with this window as its owner.
void TfrmStart::actChatExecute()
{
    TfrmChat::OpenFor(this);
}

// A full refresh: the list is emptied and rebuilt.
void TfrmStart::actListUpdateExecute()
{
    Refresh(false);
}

// Shows the exception's text, read as UTF-8, after a fixed prefix.
void TfrmStart::AppException(const std::exception &e)
{
    ShowMessage(QStringLiteral("Ошибка. ") + QString::fromUtf8(e.what()), this);
}

// ------------------------------------------------------------------ the list

void TfrmStart::Refresh(bool fast)
{
    // A full refresh empties the list and the selection, so every entry is built again; a fast one
    // keeps the entries, and FillList reuses them by name.
    if (!fast) {
        ScrollBar->Clear();
        selected = nullptr;
    }
    TimerStart->stop();
    TimerStart->start();
}

// Remembers the record to select in the settings. Only an entry created by the next load gets
// selected, in addListItem, when its number matches; -1 drops the current selection at once.
void TfrmStart::SetItemId(int id)
{
    if (id == -1)
        selected = nullptr;
    item_id = id;
    Settings.setValue(QStringLiteral("item.id"), QString::number(id));
    TimerStart->stop();
    TimerStart->start();
}

// The entry that was selected is kept as selectedprev and repainted, so its background goes back
// to normal.
void TfrmStart::Unselect()
{
    if (!selected)
        return;
    selectedprev = selected;
    TMyItem *was = selected;
    selected = nullptr;
    was->Repaint();
}

// Stopping the timer again guards against a restart queued while the timer was already running.
void TfrmStart::TimerStartTimer()
{
    TimerStart->stop();
    // A load started now would only hold up a closing window.
    if (m_closing)
        return;
    if (frmConnect && frmConnect->CanConnect())
        UpdateSearch();
}

// The filtered search text is kept for RunUpdateList, which picks its statement from it.
void TfrmStart::UpdateSearch()
{
    search_string = ListRules::FilterSearchText(editSearch->text());
    RunUpdateList();
}

// Each load gets the next number; ApplyListLoad passes its number to IsCurrentListLoad and applies
// nothing when that check fails.
int TfrmStart::StartListLoad()
{
    return ++m_listLoad;
}

// The statement comes from ListRules, based on the search text; the search value is bound only
// when that statement uses it, and the kinds filter is the connection form's comma list.
void TfrmStart::RunUpdateList()
{
    if (!frmConnect || !frmConnect->CanConnect())
        return;
    // Everything the task sends is taken now, on this thread.
    const int uid = auth_id;
    const QString pid = auth_pid;
    const int branch = branch_id;
    const ListRules::ListStatement statement = ListRules::ChooseListStatement(search_string);
    const QString kinds = frmConnect->KindComma;
    LoadListInBackground([=](TaskQuery &task) {
        db::Query &query = task.query;
        query.setSQL(statement.sql);
        task.bindLogin(uid, pid);
        query.bindInteger(QStringLiteral("branch"), branch);
        if (statement.withSearch)
            query.bindString(QStringLiteral("search"), statement.search);
        query.bindString(QStringLiteral("kinds"), kinds);
    });
}

// prepare runs on the task's thread with a fresh TaskQuery. Any error leaves no rows, and an empty
// result is still applied, which hides every entry. The load number is taken on the UI thread
// before the task starts, so results that come back out of order can be told apart.
void TfrmStart::LoadListInBackground(std::function<void(TaskQuery &)> prepare)
{
    const int load = StartListLoad();
    QPointer<QObject> context(this);
    AddTask(BackgroundTask::start([=] {
        TaskQuery task;
        db::Query &query = task.query;
        ListRows rows;
        try {
            prepare(task);
            query.open();
            query.last();
            query.first();
            rows = ReadListRows(query);
        } catch (const db::DbError &e) {
            // A result of the wrong shape; server errors were logged already.
            rows.clear();
            if (frmStart)
                frmStart->AddLog(e.message());
        } catch (...) {
            rows.clear();
        }
        BackgroundTask::syncToUi(
            context, [&] { static_cast<TfrmStart *>(context.data())->ApplyListLoad(rows, load); });
    }));
}

// Everything is hidden first, and FillList then shows each entry that a row names, adding the
// missing ones, so entries no row names stay hidden. The update bracket is closed even when
// filling throws, and the action states are refreshed because the selection may have changed.
void TfrmStart::ApplyListLoad(const ListRows &rows, int load)
{
    if (!IsCurrentListLoad(load))
        return;
    ScrollBar->BeginUpdate();
    try {
        HideEntries();
        FillList(rows, nullptr);
    } catch (...) {
        ScrollBar->EndUpdate();
        UpdateActions();
        throw;
    }
    ScrollBar->EndUpdate();
    UpdateActions();
}

// The calls nest inside ApplyListLoad's own bracket.
void TfrmStart::HideEntries()
{
    ScrollBar->BeginUpdate();
    ScrollBar->ForEachEntry([](TMyItem *e) { e->SetVisible(false); });
    ScrollBar->EndUpdate();
}

// Entries are looked up by object name ("item<rec_no>" or "header<branch>"), and a found entry is
// made visible.
bool TfrmStart::FindEntry(const QString &name)
{
    TMyItem *e = ScrollBar->Entry(name);
    if (!e)
        return false;
    e->SetVisible(true);
    return true;
}

void TfrmStart::FillList(const ListRows &rows, TMyItem *container)
{
    // Rows are grouped by the number of their container once, so each container
    // visits its own rows only.
    QHash<int, QVector<int>> byParent;
    for (int i = 0; i < rows.size(); ++i)
        byParent[rows.at(i).parent].append(i);

    // Containers are visited depth first: a container's own rows, then each
    // entry inside it in turn, with everything nested in that entry.
    QVector<TMyItem *> pending;
    // For example, a row A with parent 0 and a row B whose parent is A's record number: the first
    // pass adds A at the top, A is then taken from pending, and the next pass adds B inside A.
    bool top = container == nullptr;
    TMyItem *next = container;
    for (;;) {
        // The top of the list is container number 0, so rows with parent 0 go there.
        const int number = top ? 0 : int(next->Tag);
        const auto group = byParent.constFind(number);
        if (group != byParent.cend()) {
            bool haveBranch = false;
            int currentBranch = 0;
            for (const int i : *group) {
                const ListRow &row = rows.at(i);
                // Record numbers name the entries; a negative one would read as
                // a header, so such rows are left out.
                if (row.rec_no < 0)
                    continue;
                // A header is looked up whenever the branch changes within a container's rows;
                // when a branch comes back after another, the header is found by name and not
                // added twice.
                if (!haveBranch || row.branch != currentBranch) {
                    if (!FindEntry(QStringLiteral("header") + QString::number(row.branch)))
                        AddBranchHeader(row.branch,
                                        branches_list.value(QString::number(row.branch)));
                    currentBranch = row.branch;
                    haveBranch = true;
                }
                const QString name = QStringLiteral("item") + QString::number(row.rec_no);
                // An existing entry is only shown again; its fields are not updated from the row.
                if (FindEntry(name))
                    continue;
                // A new entry first gets its kind's icon; the row's own picture replaces that icon
                // only when the row reports at least kMinPictureBytes.
                TMyItem *e = addListItem(row.rec_no, top ? nullptr : next, name);
                e->kind = row.kind;
                const bool hasPicture = LoadItemBitmap(e);
                e->path = row.path;
                e->title = row.title;
                e->info1 = row.info1;
                e->info2 = row.info2;
                e->email = row.email;
                e->orderby = row.orderby;
                e->branch = row.branch;
                e->fqn = row.fqn;
                e->ip = row.ip;
                e->isadmin = row.isadmin;
                e->ischat = row.ischat;
                e->isvideo = row.isvideo;
                e->updated = row.updated;
                if (hasPicture && row.imageSize >= kMinPictureBytes)
                    e->bitmap = row.image; // null when it did not decode
            }
        }
        // The entries are pushed in reverse, and takeLast pops the last one, so the entries of a
        // container are visited first to last.
        const QList<TMyItem *> &inside = top ? ScrollBar->TopEntries() : next->Entries();
        for (auto it = inside.crbegin(); it != inside.crend(); ++it) {
            // Headers hold no entries.
            if ((*it)->Tag >= 0)
                pending.append(*it);
        }
        if (pending.isEmpty())
            break;
        next = pending.takeLast();
        top = false;
    }
}

// A header is 18 px tall, cannot be hit, has no outline, carries Tag -1, is drawn by
// HeaderPainting, and is always added at the top level.
TMyItem *TfrmStart::AddBranchHeader(int branch, const QString &title)
{
    auto *h = new TMyItem;
    h->setObjectName(QStringLiteral("header") + QString::number(branch));
    h->Tag = -1;
    h->TagString = title;
    h->title = title;
    h->kind = -1;
    h->SetHeight(18);
    h->PaddingTop = 12;
    h->HitTest = false;
    h->Outline = false;
    h->OnPainting = [this](QObject *s, QPainter &c, const QRectF &r) { HeaderPainting(s, c, r); };
    ScrollBar->AddEntry(h, nullptr);
    return h;
}

// Builds the "item<rec_no>" name that FillList's lookups use.
TMyItem *TfrmStart::AddListItem(int rec_no, TMyItem *container)
{
    return addListItem(rec_no, container, QStringLiteral("item") + QString::number(rec_no));
}

// An entry starts 38 px tall, can be hit and is outlined, and is drawn by ItemPainting. It becomes
// the selection when its number matches item_id, and its containers grow to fit it.
TMyItem *TfrmStart::addListItem(int rec_no, TMyItem *container, const QString &name)
{
    auto *e = new TMyItem;
    e->setObjectName(name);
    e->Tag = rec_no;
    e->kind = -1;
    e->SetHeight(38);
    e->PaddingTop = 37;
    e->HitTest = true;
    e->Outline = true;
    e->OnPainting = [this](QObject *s, QPainter &c, const QRectF &r) { ItemPainting(s, c, r); };
    LoadItemBitmap(e);
    ScrollBar->AddEntry(e, container);
    if (rec_no == item_id)
        selected = e;
    FitParentHeight(e);
    return e;
}

// Returns false without the connection form or for a kind it does not know, leaving the bitmap as
// it was.
bool TfrmStart::LoadItemBitmap(TMyItem *myItem)
{
    if (!myItem || !frmConnect)
        return false;
    TMyKind *kind = nullptr;
    if (!frmConnect->KindByID(myItem->kind, kind) || !kind)
        return false;
    myItem->bitmap = kind->bitmap; // shared until either side changes it
    return true;
}

// Walks up through every container: each one becomes 38 px plus its nested height, plus a 3 px gap
// when it holds anything. For example, 76 px nested gives 117, and nothing nested gives 38.
void TfrmStart::FitParentHeight(TMyItem *item)
{
    for (TMyItem *p = item ? item->Container() : nullptr; p; p = p->Container()) {
        const double nested = p->NestedHeight();
        p->SetHeight(38 + nested + (nested > 0 ? 3 : 0));
    }
}

// ------------------------------------------------------------------ painting

void TfrmStart::ItemPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect)
{
    // Any sender that is not a TMyItem is ignored.
    auto *item = qobject_cast<TMyItem *>(Sender);
    if (!item)
        return;
    const double W = ARect.width();
    const double H = ARect.height();
    // The selection is compared by record number, so the highlight follows the record even if the
    // selected entry is a different object.
    const QColor back = selected && selected->Tag == item->Tag ? kSelectedBack : kItemBack;
    const int single = Qt::TextSingleLine;
    Canvas.save();
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas.fillRect(QRectF(0, 0, W, H), back);
    // The icon or picture is drawn at 28×28, 4 px from the top left; the title and info1 start at
    // x = 40.
    if (!item->bitmap.isNull())
        Canvas.drawImage(QRectF(4, 4, 28, 28), item->bitmap);

    const QFont base = font();
    const QFont bold14 = pixelFont(base, 14, true);
    const QFont regular14 = pixelFont(base, 14, false);
    Canvas.setPen(Qt::black);
    Canvas.setFont(bold14);
    Canvas.drawText(QRectF(40, 0, W - 5 - 40, H), Qt::AlignLeft | Qt::AlignTop | single,
                    item->title);
    Canvas.setFont(regular14);
    Canvas.drawText(QRectF(40, 16, W - 5 - 40, H - 16), Qt::AlignLeft | Qt::AlignTop | single,
                    item->info1);

    // The second text sits at the right and covers the end of the first.
    const double right = W - 5;
    // For example, with W = 300 the right edge is 295; a 100 px info2 starts at 195, and the fill
    // from 190 covers the end of info1. The start never goes left of 40.
    const double measured = QFontMetricsF(regular14).horizontalAdvance(item->info2);
    const double left = std::max(40.0, right - measured);
    Canvas.fillRect(QRectF(left - 5, 16, right - (left - 5), H - 16), back);
    Canvas.drawText(QRectF(left, 16, right - left, H - 16), Qt::AlignRight | Qt::AlignTop | single,
                    item->info2);

    // The date is drawn only for entries without chat and without e-mail, where the icons would
    // otherwise stand; a date for today gets a 30 px box and any other date a 50 px one.
    if (item->ischat == 0 && item->email.isEmpty()) {
        const ListRules::UpdatedText date =
            ListRules::UpdatedDateText(item->updated, QDateTime::currentDateTime());
        // The box covers the end of the title line only: an entry that holds
        // nested entries is taller, and half of its height would also cover its
        // second text line.
        const double band = std::min(H, 38.0);
        const QRectF box =
            date.today ? QRectF(W - 35, 0, 30, band / 2) : QRectF(W - 55, 0, 50, band / 2);
        Canvas.fillRect(box, back);
        if (!date.text.isEmpty()) {
            Canvas.setFont(pixelFont(base, 10, false));
            Canvas.setPen(kDateText);
            Canvas.drawText(box, Qt::AlignRight | Qt::AlignTop | single, date.text);
        }
    }
    // The e-mail mark takes the far right 16 px, and the messenger mark sits 20 px to its left.
    if (!icon_email.isNull() && !item->email.isEmpty())
        Canvas.drawImage(QRectF(W - 18, 1, 16, 16), icon_email);
    if (!icon_messager.isNull() && item->ischat >= 1) {
        Canvas.drawImage(QRectF(W - 38, 1, 16, 16), icon_messager);
        // The unread count is keyed by the entry's record number as text and drawn in white over
        // the messenger mark.
        const QString count = messagecount.value(QString::number(item->Tag));
        if (!count.isEmpty()) {
            Canvas.setFont(pixelFont(base, 8, true));
            Canvas.setPen(Qt::white);
            Canvas.drawText(QRectF(W - 39, 0, 18, 16), Qt::AlignCenter | single, count);
        }
    }
    Canvas.restore();
}

// The title is drawn bold and centred in the header's top 18 px.
void TfrmStart::HeaderPainting(QObject *Sender, QPainter &Canvas, const QRectF &ARect)
{
    auto *item = qobject_cast<TMyItem *>(Sender);
    if (!item)
        return;
    Canvas.save();
    Canvas.setFont(pixelFont(font(), 14, true));
    Canvas.setPen(Qt::black);
    Canvas.drawText(QRectF(0, 0, ARect.width(), 18), Qt::AlignCenter | Qt::TextSingleLine,
                    item->title);
    Canvas.restore();
}

// ------------------------------------------------------------------ pointer and moves

void TfrmStart::ItemMouseDown(TMyItem *Sender, QMouseEvent *event)
{
    // The side menu closes first. A left press without Ctrl goes to the kinetic scroller, since
    // Ctrl is kept for dragging. The press's place and time are kept to tell a click from a drag.
    // A right press stops scrolling, selects the entry and opens the entry menu at the press.
    HideMenu();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->button() == Qt::LeftButton && !ctrl)
        ScrollBar->FeedScroller(QScroller::InputPress, event->position());
    myDownPoint = event->globalPosition();
    myDownTime = QDateTime::currentDateTime();
    if (event->button() == Qt::RightButton) {
        ScrollBar->StopScroller();
        // The menu acts on the entry it was opened on.
        if (selected != Sender) {
            selectedprev = selected;
            selected = Sender;
            if (selectedprev)
                selectedprev->Repaint();
            Sender->Repaint();
        }
        UpdateActions();
        pmListItem->popup(myDownPoint.toPoint());
    }
}

// Moves without Ctrl go to the scroller. A drag starts with the left button held, Ctrl down, a
// kind of 0 or more, and more than 15 px from the press. ExecDrag, when set, takes over the drag;
// otherwise it runs here and is freed later. With no button held the press point is reset to far
// away.
void TfrmStart::ItemMouseMove(TMyItem *Sender, QMouseEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (!ctrl)
        ScrollBar->FeedScroller(QScroller::InputMove, event->position());
    if (event->buttons().testFlag(Qt::LeftButton)) {
        const QPointF d = event->globalPosition() - myDownPoint;
        if (Sender->kind >= 0 && ctrl && std::hypot(d.x(), d.y()) > 15) {
            QDrag *drag = BuildItemDrag(Sender);
            if (ExecDrag) {
                ExecDrag(drag);
            } else {
                drag->exec(Qt::MoveAction);
                drag->deleteLater();
            }
        }
    } else {
        myDownPoint = kFarPoint;
    }
}

// Every release ends the scroller's gesture and selects the entry. A click is a left release
// within 99 ms of the press. A click within 14 px of the point (width - 7, 7), near where the
// e-mail mark is drawn, opens the e-mail; other clicks on a chat entry run the chat action. For
// example, width 300 and a release at (290, 5) give 3 and 2, which is an e-mail click.
void TfrmStart::ItemMouseUp(TMyItem *Sender, QMouseEvent *event)
{
    ScrollBar->FeedScroller(QScroller::InputRelease, event->position());
    myDownPoint = kFarPoint;
    selectedprev = selected;
    selected = Sender;
    if (selectedprev)
        selectedprev->Repaint();
    Sender->Repaint();
    UpdateActions();
    // The right button's press opened the entry menu; its release is no click.
    if (event->button() == Qt::RightButton || !myDownTime.isValid())
        return;
    if (myDownTime.msecsTo(QDateTime::currentDateTime()) > 99)
        return;
    const QPointF p = ScrollBar->MapToEntry(Sender, event->position());
    const double width = Sender->BoundsRect().width();
    if (std::abs(width - 7 - p.x()) < 14 && std::abs(7 - p.y()) < 14) {
        frmConnect->ExecEMail(Sender->email);
    } else if (Sender->ischat >= 1) {
        RunAction(actChat);
    }
}

// A press on the background drops the selection, closes the side menu and updates the actions.
void TfrmStart::ScrollBarMouseDown(QMouseEvent *event)
{
    Q_UNUSED(event);
    Unselect();
    HideMenu();
    UpdateActions();
}

// The mime data carries the entry itself and its record number as text; the drag belongs to the
// entry, shows a snapshot of it, and is held at the point of the original press inside it.
QDrag *TfrmStart::BuildItemDrag(TMyItem *entry)
{
    auto *data = new TMyItemMimeData;
    data->source = entry;
    data->setData(TMyItemMimeData::Format, QByteArray::number(entry->Tag));
    auto *drag = new QDrag(entry);
    drag->setMimeData(data);
    const QPixmap picture = ScrollBar->Snapshot(entry);
    drag->setPixmap(picture);
    drag->setHotSpot(
        (ScrollBar->MapToEntry(entry, ScrollBar->viewport()->mapFromGlobal(myDownPoint.toPoint())))
            .toPoint());
    return drag;
}

// Only our own mime data whose entry still exists counts, and only if the list still holds that
// very object under its name, so a replaced entry is rejected.
TMyItem *TfrmStart::DragSource(const QMimeData *data) const
{
    const auto *ours = qobject_cast<const TMyItemMimeData *>(data);
    if (!ours || !ours->source)
        return nullptr;
    TMyItem *source = ours->source.data();
    // Only an entry of this list, as it stands now.
    return ScrollBar->Entry(source->objectName()) == source ? source : nullptr;
}

// The source must have a kind above 0. The target must be neither the source nor anything nested
// in it, found by walking up the target's containers; for example, dropping A onto its own child B
// is refused.
bool TfrmStart::itemDropAllowed(TMyItem *target, TMyItem *source) const
{
    if (!source || source->kind <= 0 || !target)
        return false;
    for (TMyItem *e = target; e; e = e->Container()) {
        if (e == source)
            return false;
    }
    return true;
}

// A drop on the background moves to the top level and needs admin rights as well as a kind above
// 0.
bool TfrmStart::backgroundDropAllowed(TMyItem *source) const
{
    return auth_isadmin && source && source->kind > 0;
}

// Accepting as a move is what lets the drop reach ItemDragDrop.
void TfrmStart::ItemDragOver(TMyItem *Sender, QDragMoveEvent *event)
{
    if (itemDropAllowed(Sender, DragSource(event->mimeData()))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The same rule decides later in ScrollBarDragDrop.
void TfrmStart::ScrollBarDragOver(QDragMoveEvent *event)
{
    if (backgroundDropAllowed(DragSource(event->mimeData()))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The ids go into members because the answer arrives later, in MoveDialogClose.
void TfrmStart::ItemDragDrop(TMyItem *Sender, QDropEvent *event)
{
    TMyItem *source = DragSource(event->mimeData());
    // A drop is taken only where the drag over it would have been.
    if (!itemDropAllowed(Sender, source)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    item_source_id = int(source->Tag);
    item_destination_id = Sender ? int(Sender->Tag) : -1;
    if (item_source_id >= 0 && item_destination_id >= 0)
        askMove(QStringLiteral("Переместить \"") + source->title + QStringLiteral("\" в \"") +
                Sender->title + QStringLiteral("\"?"));
}

// Destination 0 is the top level, the container number FillList uses for the list itself.
void TfrmStart::ScrollBarDragDrop(QDropEvent *event)
{
    TMyItem *source = DragSource(event->mimeData());
    if (!backgroundDropAllowed(source)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    item_source_id = int(source->Tag);
    item_destination_id = 0;
    if (item_source_id >= 0)
        askMove(QStringLiteral("Переместить \"") + source->title + QStringLiteral("\" наверх?"));
}

void TfrmStart::askMove(const QString &text)
{
    // The question does not block: the drop returns to the platform's drag at
    // once, and the answer arrives in MoveDialogClose.
    auto *box = new QMessageBox(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("MoveDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Ok);
    // The box frees itself once it is closed; MoveDialog keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, &TfrmStart::MoveDialogClose);
    MoveDialog = box;
    box->open();
}

// Only Ok moves, using the ids stored at the drop.
void TfrmStart::MoveDialogClose(int result)
{
    if (result == QMessageBox::Ok)
        list_moveitem(item_source_id, item_destination_id);
}

// The stored procedure runs in a background task. Errors are logged, and either way the UI thread
// afterwards logs the move and starts a fast refresh, so the list shows what the server now holds.
void TfrmStart::list_moveitem(int src, int dst)
{
    QPointer<QObject> context(this);
    AddTask(BackgroundTask::start([=] {
        TaskQuery task;
        db::Query &query = task.query;
        try {
            query.setSQL(QStringLiteral("CALL list_moveitem(:src,:dst);"));
            query.bindInteger(QStringLiteral("src"), src);
            query.bindInteger(QStringLiteral("dst"), dst);
            query.execute();
        } catch (const db::DbError &e) {
            if (frmStart)
                frmStart->AddLog(e.message());
        } catch (...) {
        }
        BackgroundTask::syncToUi(context, [&] {
            auto *w = static_cast<TfrmStart *>(context.data());
            w->AddLog(QStringLiteral("Перемещение записей (src=") + QString::number(src) +
                      QStringLiteral(" set parent=") + QString::number(dst) + QStringLiteral(")"));
            w->Refresh(true);
        });
    }));
}
