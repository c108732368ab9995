// The main window's frame: creation, components, glyphs, menus and keys.

#include "directory/mainwindow/TfrmStart.h"

#include "platform/MenuLink.h"

#include "directory/kinds/GlyphPicture.h"
#include "directory/list/TMyList.h"
#include "platform/WidgetKit.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The data role under which a side-menu row keeps its detail line: SetMenuDetail writes it, and
// MenuDetail and the delegate read it. It sits one above Qt::UserRole because Qt::UserRole already
// holds each row's name (addMenuItem).
constexpr int kMenuDetailRole = Qt::UserRole + 1;
// Length in milliseconds of each side-bar slide; both bar animations take it.
constexpr int kSlideMs = 200;

// The glyphs of the window's image list, by index.
constexpr char32_t kGlyphs[] = {0xF003, 0xF075, 0xF00D, 0xF0DC, 0xF0DD, 0xF03D, 0xF3C9, 0xF0C0,
                                0xF802, 0xF5FD, 0xF141, 0xF142, 0xF02A, 0xF2C0, 0xF4FF};

// Side-menu rows: picture, text and a detail line under it.
class SideMenuDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws each row by hand instead of through the base style: a translucent white wash when
    // selected, then a 24x24 icon 8 px from the left and centred vertically, then the text to its
    // right. A disabled row draws its icon in the disabled mode and its text in grey.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The painter is shared by every row of the view, so the pen and font changes below are
        // undone by the restore at the end.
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
        // The box leaves 42 px on the left for the icon, 4 px on the right and 2 px above and
        // below: a 200x38 row gives a box at 42, 2 of size 154x34.
        const QRectF textBox(r.left() + 42, r.top() + 2, r.width() - 46, r.height() - 4);
        painter->setPen(enabled ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
        painter->setFont(WidgetKit::PixelFont(option.font, 14, false));
        const int align = Qt::AlignLeft | Qt::TextSingleLine;
        // With no detail the title is centred vertically; with one, the title sits at the top of
        // the box and the detail, smaller and darker, at its bottom.
        if (detail.isEmpty()) {
            painter->drawText(textBox, align | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
        } else {
            painter->drawText(textBox, align | Qt::AlignTop,
                              index.data(Qt::DisplayRole).toString());
            painter->setPen(QColor(0x50, 0x50, 0x50));
            painter->setFont(WidgetKit::PixelFont(option.font, 11, false));
            painter->drawText(textBox, align | Qt::AlignBottom, detail);
        }
        painter->restore();
    }
};

} // namespace

// The one main window: the constructor sets it, and the destructor clears it only while it still
// points at that window.
TfrmStart *frmStart = nullptr;
QString TfrmStart::documentsFolderOverride;
QString TfrmStart::programFolderOverride;

TfrmStart::TfrmStart(QWidget *parent) : QWidget(parent)
{
    frmStart = this;
    // Images must come first: createComponents takes action and menu icons from them through
    // Image, and createMenus links menu items to the actions that createComponents makes.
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

TfrmStart::~TfrmStart()
{
    if (TimerStart)
        TimerStart->stop();
    if (frmStart == this)
        frmStart = nullptr;
}

void TfrmStart::createImages()
{
    // Images is rebuilt from nothing, so a second call never appends a second set, and every index
    // into it follows kGlyphs.
    Images.clear();
    const QFont glyphFont = GlyphPicture::font(40);
    const bool haveFont = GlyphPicture::available();
    // Without the glyph font each image stays a transparent 50x50 square: the indexes stay valid,
    // and the note names the family that was not found.
    if (!haveFont)
        m_iconFontNote = QStringLiteral("Шрифт значков «") + GlyphPicture::family() +
                         QStringLiteral("» не найден");
    for (const char32_t code : kGlyphs) {
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (haveFont) {
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(glyphFont);
            p.setPen(Qt::black);
            // Each glyph is drawn in the 40-size font, centred in its 50x50 square.
            p.drawText(QRect(0, 0, 50, 50), Qt::AlignCenter, QString::fromUcs4(&code, 1));
        }
        Images.append(image);
    }
    // icon_email and icon_messager are images 0 and 1 scaled to 16x16, ignoring aspect; when the
    // font is missing they are transparent too.
    icon_email = Images.at(0).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icon_messager = Images.at(1).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon TfrmStart::Image(int index) const
{
    // An index outside Images gives an empty icon rather than failing; each call builds a new
    // pixmap from the stored image.
    if (index < 0 || index >= Images.size())
        return {};
    return QIcon(QPixmap::fromImage(Images.at(index)));
}

void TfrmStart::createComponents()
{
    // Registers the compiled resources so the ":/" path below resolves; otherwise the open fails.
    Q_INIT_RESOURCE(velmo);
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Velmo - Чат"));
    resize(600, 636);
    setMinimumSize(300, 28);
    QFile style(QStringLiteral(":/velmo.qss"));
    // A style sheet that cannot be opened is not an error: Styles is left as it was and the window
    // keeps the platform's look.
    if (style.open(QIODevice::ReadOnly))
        Styles = QString::fromUtf8(style.readAll());

    // Each action is named, given its shortcut (none when the sequence is empty) and added to the
    // window, so its shortcut works anywhere inside the window, not only where a menu or button
    // shows it.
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
    // This action has no caption, and createMenus links it to no menu: only its shortcut reaches
    // it.
    action(actExportToClipboard, "actExportToClipboard", QString(),
           QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    action(actCopyToClipboard, "actCopyToClipboard", QStringLiteral("Копировать"),
           QKeySequence(QStringLiteral("Ctrl+C")));
    // These three carry only an icon. The last two are checkable, and the title buttons below take
    // them as default actions, so a button shows its action's checked state and runs it when
    // clicked.
    action(actShowMessages, "actShowMessages", QString());
    action(actShowBranches, "actShowBranches", QString());
    action(actShowMenu, "actShowMenu", QString());
    actShowMessages->setIcon(Image(1));
    actShowBranches->setIcon(Image(8));
    actShowMenu->setIcon(Image(11));
    actShowBranches->setCheckable(true);
    actShowMenu->setCheckable(true);
    connect(actConnectSettings, &QAction::triggered, this, &TfrmStart::actConnectSettingsExecute);
    connect(actLogAs, &QAction::triggered, this, &TfrmStart::actLogAsExecute);
    connect(actListUpdate, &QAction::triggered, this, &TfrmStart::actListUpdateExecute);
    connect(actChat, &QAction::triggered, this, &TfrmStart::actChatExecute);
    connect(actImportList, &QAction::triggered, this, &TfrmStart::actImportListExecute);
    connect(actExportList, &QAction::triggered, this, &TfrmStart::actExportListExecute);
    connect(actExportToClipboard, &QAction::triggered, this,
            &TfrmStart::actExportToClipboardExecute);
    connect(actCopyToClipboard, &QAction::triggered, this, &TfrmStart::actCopyToClipboardExecute);
    connect(actUserSettings, &QAction::triggered, this, &TfrmStart::actUserSettingsExecute);
    connect(actListAdd, &QAction::triggered, this, &TfrmStart::actListAddExecute);
    connect(actListRename, &QAction::triggered, this, &TfrmStart::actListRenameExecute);
    connect(actListDelete, &QAction::triggered, this, &TfrmStart::actListDeleteExecute);
    connect(actKindSettings, &QAction::triggered, this, &TfrmStart::actKindSettingsExecute);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // A height of 0 or less fixes only the width and leaves the height to the layout; btnDeleteAll
    // uses this with an expanding vertical policy to fill the search box's height.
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
    // The search box is the title's height less 6 px above and below: 45 - 12 = 33, the same
    // height as the two side buttons.
    SearchBack->setFixedHeight(45 - 6 - 6);
    auto *searchRow = new QHBoxLayout(SearchBack);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(0);
    editSearch = new QLineEdit(SearchBack);
    editSearch->setObjectName(QStringLiteral("editSearch"));
    editSearch->setPlaceholderText(QStringLiteral("Поиск"));
    editSearch->setFont(WidgetKit::PixelFont(editSearch->font(), 18, false));
    editSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
    // The list takes all the room left in its column; ListMessage sits above it and starts hidden.
    ScrollBar = new TMyList(Main);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ListMessage = new QLabel(Main);
    ListMessage->setObjectName(QStringLiteral("ListMessage"));
    ListMessage->setTextFormat(Qt::PlainText);
    ListMessage->setWordWrap(true);
    ListMessage->hide();
    auto *listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(ListMessage);
    listColumn->addWidget(ScrollBar, 1);
    mainLayout->addWidget(LeftBar);
    mainLayout->addLayout(listColumn, 1);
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
    // Resizes of Main and LeftBar reach eventFilter, which places the hand-positioned bars again;
    // Layout1 is raised so it draws over the list, and starts hidden.
    Main->installEventFilter(this);
    LeftBar->installEventFilter(this);
    Layout1->raise();
    Layout1->hide();

    // Each slide animates a margin over kSlideMs; every step stores the value and places the bar
    // again, so the start and end values set elsewhere decide which way it slides. The apply
    // function is copied into the connection.
    auto animation = [this](QVariantAnimation *&slot, const char *name, auto apply) {
        slot = new QVariantAnimation(this);
        slot->setObjectName(QString::fromLatin1(name));
        slot->setDuration(kSlideMs);
        connect(slot, &QVariantAnimation::valueChanged, this,
                [apply](const QVariant &value) { apply(value.toDouble()); });
    };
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

    // Each row keeps its name under Qt::UserRole; an image of -1 leaves it without an icon, and
    // the height is the row's size hint, 38 unless given.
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
    // This row has only the enabled flag, so it cannot be selected; it is 31 px tall and has no
    // icon.
    ListBoxItem3 = addMenuItem("ListBoxItem3", QStringLiteral("Настройки подключения"), -1, 31);
    ListBoxItem3->setFlags(Qt::ItemIsEnabled);
    menuKinds = addMenuItem("menuKinds", QStringLiteral("Фильтры типов"), 10);
    menuMore = addMenuItem("menuMore", QStringLiteral("Прочие операции"), 4);
    menuPersonalSettings =
        addMenuItem("menuPersonalSettings", QStringLiteral("Персональные настройки"), 14);
    menuConnect = addMenuItem("menuConnect", QStringLiteral("Настройка подключения"), 9);
    connect(Menu, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The list reports clicks on greyed items too; they do nothing.
        if (!item->flags().testFlag(Qt::ItemIsEnabled))
            return;
        // Rows are told apart by pointer, comparing against the items kept from addMenuItem; a row
        // with no branch here does nothing.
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

    // TimerStart fires once, 300 ms after it is started; TimerCheckMess repeats every 3 s. Neither
    // is started in this function.
    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(300);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this, &TfrmStart::TimerStartTimer);
    TimerCheckMess = new QTimer(this);
    TimerCheckMess->setObjectName(QStringLiteral("TimerCheckMess"));
    TimerCheckMess->setInterval(3000);
    connect(TimerCheckMess, &QTimer::timeout, this, &TfrmStart::TimerCheckMessTimer);

    connect(editSearch, &QLineEdit::textChanged, this, &TfrmStart::editSearchChangeTracking);
    // The box's text changes arrive through the signal, its keys and presses through eventFilter.
    editSearch->installEventFilter(this);
    connect(btnDeleteAll, &QToolButton::clicked, this, &TfrmStart::btnClearEditClick);
    connect(ScrollBar, &TMyList::EntryContextMenu, this, &TfrmStart::listContextMenu);
    // Presses on an entry and on the background go to different handlers. Moves and releases over
    // the background are dropped here: the list has already fed them to its scroller.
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
    // A null entry means the background, or an entry whose HitTest is off, since EntryAt returns
    // null for those; such drags and drops go to the ScrollBar handlers.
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
    connect(m_moveSettled, &QTimer::timeout, this, &TfrmStart::MoveSettled);
    m_resizeSettled = new QTimer(this);
    m_resizeSettled->setSingleShot(true);
    m_resizeSettled->setInterval(300);
    // Resizes are saved once the size has stood still for 300 ms, and only while the window is
    // visible, so a run of resize steps writes the state once.
    connect(m_resizeSettled, &QTimer::timeout, this, [this] {
        if (isVisible())
            FormSaveState();
    });
    // The session's end is the window's save-state moment.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TfrmStart::FormSaveState);
    // Last, once every widget has its name: a widget polished while its
    // ancestors had none (a scroll area's own scroll bar is polished as it is
    // made) would keep rules that missed it.
    setStyleSheet(Styles);
}

void TfrmStart::createMenus()
{
    // A menu item mirrors its action's state and runs the action when chosen.
    auto link = [this](QMenu *menu, QAction *&slot, const char *name, QAction *target,
                       const QString &text = {}) {
        // The target is captured by value; choosing the item calls RunAction on it instead of
        // triggering the action directly.
        slot = AddMenuLink(
            menu, name, target, [this, target] { RunAction(target); }, text);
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
    // A plain item with no action behind it: its click goes straight to MenuItem6Click.
    MenuItem6 = pmList->addAction(QStringLiteral("Логи"));
    MenuItem6->setObjectName(QStringLiteral("MenuItem6"));
    connect(MenuItem6, &QAction::triggered, this, &TfrmStart::MenuItem6Click);
    link(pmList, MenuItem10, "MenuItem10", actListUpdate);
    pmList->addSeparator();
    // This item shows its own text instead of its action's caption.
    link(pmList, MenuItem3, "MenuItem3", actUserSettings, QStringLiteral("Персональные настройки"));
    link(pmList, MenuItem7, "MenuItem7", actConnectSettings);

    // A menu shows the state of the moment it opens.
    connect(pmListItem, &QMenu::aboutToShow, this, &TfrmStart::UpdateActions);
    connect(pmList, &QMenu::aboutToShow, this, &TfrmStart::UpdateActions);
}

void TfrmStart::listContextMenu(TMyItem *entry, const QPoint &globalPos)
{
    // An entry opens its menu on the press itself (ItemMouseDown).
    if (entry)
        return;
    // The side menu is hidden before the background menu opens; popup returns at once, so this
    // handler ends before a choice is made.
    HideMenu();
    pmList->popup(globalPos);
}

void TfrmStart::SetMenuDetail(QListWidgetItem *item, const QString &detail)
{
    // A null item is ignored, and MenuDetail gives an empty string for one, so callers need not
    // check.
    if (item)
        item->setData(kMenuDetailRole, detail);
}

QString TfrmStart::MenuDetail(const QListWidgetItem *item)
{
    return item ? item->data(kMenuDetailRole).toString() : QString();
}

// ------------------------------------------------------------------ frame

bool TfrmStart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editSearch) {
        // Only Escape makes editSearchKeyDown return true, and then the key is eaten; any other
        // key still reaches the box after focus has moved there and the window has expanded.
        if (event->type() == QEvent::KeyPress && editSearchKeyDown(static_cast<QKeyEvent *>(event)))
            return true;
        // Any key takes the focus to the box, which would claim Ctrl+C for its
        // empty selection: with no text selected the copy is the window's, of
        // the selected entry.
        if (event->type() == QEvent::ShortcutOverride && !editSearch->hasSelectedText() &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            // An ignored ShortcutOverride lets the window's Ctrl+C shortcut run; returning true
            // keeps the line edit from seeing the event at all.
            event->ignore();
            return true;
        }
        // The press is only noted here; the false returned below lets the box still take it.
        if (event->type() == QEvent::MouseButtonPress)
            editSearchClick();
    } else if (event->type() == QEvent::Resize && (watched == Main || watched == LeftBar)) {
        // Each resize places again the bar that depends on it: Main's size moves the side menu,
        // LeftBar's own size the left bar.
        if (watched == Main)
            placeRightBar();
        else
            placeLeftBar();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmStart::keyPressEvent(QKeyEvent *event)
{
    // Keys that no control of the window used: typing anywhere goes to the
    // search box.
    if (editSearchKeyDown(event))
        return;
    // Only keys whose first character is printable are forwarded, the same event object sent to
    // the box; arrows, function keys and the like go to the usual handling, so shortcuts and
    // navigation still work.
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        QCoreApplication::sendEvent(editSearch, event);
    else
        QWidget::keyPressEvent(event);
}

// Every key routed here focuses the search box and expands the window; only Escape also clears the
// text and returns true, so the caller stops it there. Typing "a" returns false, so the "a" still
// reaches the box.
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
