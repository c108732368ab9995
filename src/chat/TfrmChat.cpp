// The chat window: creation, components, showing, and the layout of bubbles.

#include "chat/TfrmChat.h"

#include "chat/ChatRules.h"
#include "chat/ChatText.h"
#include "chat/TChatArea.h"
#include "chat/TChatInput.h"
#include "chat/TChatPicture.h"
#include "chat/UnsentTexts.h"
#include "directory/list/TMyItem.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/WidgetKit.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Layout constants of the message area, in pixels.
constexpr int kGap = 5;         // above each bubble and to the side edges
// Text in these bubbles is laid out 2 × kTextPadding narrower, 292 px.
constexpr int kTextWidth = 300; // every text bubble
constexpr int kFileHeight = 18; // every file bubble
// The message content is made this much narrower than the viewport.
constexpr int kAreaPaddingRight = 10;
// Room kept below LayoutBottom when the content's height is set.
constexpr int kAreaPaddingBottom = 20;
// The poll timer's tick, in milliseconds.
constexpr int kTimerInterval = 2000;

const QColor kMainFill(0x87, 0xCE, 0xFA);
const QColor kTopFill(0xB0, 0xC4, 0xDE);
const QColor kNotLoadedFill(0xFF, 0xF0, 0xC8);

// The window's icons, drawn rather than loaded: 0 arrow to the left, 1 arrow
// pointing up, 2 paper clip.
QIcon drawIcon(int which)
{
    // Icons are drawn at 50×50 and shown at a 32×32 icon size.
    QPixmap pm(50, 50);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x30, 0x30, 0x30), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (which == 0) {
        p.drawLine(QPointF(13, 25), QPointF(37, 25));
        p.drawPolyline(QPolygonF({QPointF(23, 15), QPointF(13, 25), QPointF(23, 35)}));
    } else if (which == 1) {
        p.drawLine(QPointF(25, 13), QPointF(25, 37));
        p.drawPolyline(QPolygonF({QPointF(15, 23), QPointF(25, 13), QPointF(35, 23)}));
    } else {
        pen.setWidthF(3);
        p.setPen(pen);
        QPainterPath clip;
        clip.moveTo(29, 19);
        clip.lineTo(29, 33);
        // The clip is one stroked path: straight sides joined by half-circle arcs of 8, 12 and 16
        // px, each turning the wire back the other way.
        clip.arcTo(QRectF(21, 29, 8, 8), 0, -180);
        clip.lineTo(21, 14);
        clip.arcTo(QRectF(21, 9, 12, 12), 180, -180);
        clip.lineTo(33, 34);
        clip.arcTo(QRectF(17, 26, 16, 16), 0, -180);
        clip.lineTo(17, 19);
        p.drawPath(clip);
    }
    p.end();
    return QIcon(pm);
}

} // namespace

// When set, this replaces the system time in Now; empty means the current local time.
std::function<QDateTime()> TfrmChat::Clock;

TfrmChat::TfrmChat(QWidget *owner) : QWidget(owner, Qt::Window)
{
    // Closing deletes the window, so anything that refers to it later goes through a QPointer or
    // checks m_closed.
    setAttribute(Qt::WA_DeleteOnClose);
    createComponents();
    FormCreate();
}

TfrmChat::~TfrmChat()
{
    // Pending calls find the window gone and skip their steps.
    TimerCheckMessages->stop();
    // The gesture recogniser stays registered with Qt until it is let go.
    QScroller::ungrabGesture(ScrollBar->viewport());
}

QDateTime TfrmChat::Now()
{
    return Clock ? Clock() : QDateTime::currentDateTime();
}

// Does nothing without a selected item or with no logged-in user (auth_id -1). Every open,
// not-closing window with that partner is raised rather than a second one opened.
void TfrmChat::OpenFor(TfrmStart *owner)
{
    if (!owner || !owner->selected || owner->auth_id == -1)
        return;
    const qint64 partner = owner->selected->Tag;
    bool found = false;
    // Any open window with the partner, whoever it was opened as.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        auto *chat = qobject_cast<TfrmChat *>(w);
        if (chat && !chat->m_closed && chat->comm_id == partner) {
            found = true;
            if (chat->isMinimized())
                chat->showNormal();
            chat->show();
            chat->raise();
            chat->activateWindow();
        }
    }
    if (found)
        return;
    // The new window takes its user and partner from frmStart in FormCreate, not from owner.
    auto *chat = new TfrmChat(owner);
    chat->show();
}

// Finds a window for this exact user and partner pair. Gives nullptr when there is none or the
// only match is closing.
TfrmChat *TfrmChat::OpenWindow(int uid, int partner)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        auto *chat = qobject_cast<TfrmChat *>(w);
        if (chat && !chat->m_closed && chat->auth_id == uid && chat->comm_id == partner)
            return chat;
    }
    return nullptr;
}

// Message boxes go over the chat while it is open, otherwise over the main window. The QPointer
// turns null once the chat has been deleted.
QWidget *TfrmChat::MessageParent(const QPointer<TfrmChat> &chat)
{
    if (chat && !chat->m_closed)
        return chat;
    return frmStart;
}

void TfrmChat::createComponents()
{
    setObjectName(QStringLiteral("frmChat"));
    setWindowTitle(QStringLiteral("Чат"));
    resize(839, 610);
    setMinimumSize(350, 150);

    // Indexes follow drawIcon: 0 back arrow, 1 up arrow, 2 paper clip.
    Images = {drawIcon(0), drawIcon(1), drawIcon(2)};

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Main = WidgetKit::FilledRect(this, QStringLiteral("Main"), kMainFill);
    outer->addWidget(Main);
    auto *column = new QVBoxLayout(Main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: back button, picture, title over the two info lines.
    RectangleTop = WidgetKit::FilledRect(Main, QStringLiteral("RectangleTop"), kTopFill);
    RectangleTop->setFixedHeight(45);
    auto *header = new QHBoxLayout(RectangleTop);
    header->setContentsMargins(0, 0, 5, 0);
    header->setSpacing(5);
    btnClose = new QToolButton(RectangleTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(45, 45);
    btnClose->setAutoRaise(true);
    btnClose->setIcon(Images[0]);
    btnClose->setIconSize(QSize(32, 32));
    connect(btnClose, &QToolButton::clicked, this, &QWidget::close);
    myImage = new TChatPicture(RectangleTop);
    myImage->setObjectName(QStringLiteral("myImage"));
    myImage->setFixedSize(45, 45);
    auto *texts = new QWidget(RectangleTop);
    auto *textRows = new QVBoxLayout(texts);
    textRows->setContentsMargins(0, 2, 0, 2);
    textRows->setSpacing(0);
    auto makeLabel = [texts](const char *name, bool bold) {
        auto *label = new QLabel(QStringLiteral("---"), texts);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setFont(ChatText::PixelFont(14, bold));
        // The Ignored policy lets long texts shrink with the window instead of widening it.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    LabelTitle = makeLabel("LabelTitle", true);
    LabelInfo1 = makeLabel("LabelInfo1", false);
    LabelInfo2 = makeLabel("LabelInfo2", false);
    LabelInfo2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *infoRow = new QHBoxLayout;
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->addWidget(LabelInfo1, 1);
    infoRow->addWidget(LabelInfo2, 1);
    textRows->addWidget(LabelTitle);
    textRows->addLayout(infoRow);
    header->addWidget(btnClose);
    header->addWidget(myImage);
    header->addWidget(texts, 1);
    column->addWidget(RectangleTop);

    // Message area.
    ScrollBar = new QScrollArea(Main);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setFrameShape(QFrame::NoFrame);
    // The content's size is set by hand in UpdateAreaSize, not by the scroll area.
    ScrollBar->setWidgetResizable(false);
    ScrollBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBar->viewport()->setAutoFillBackground(false);
    ScrollBar->setStyleSheet(QString());
    // The area keeps a reference to m_bubbles, a member that lives as long as the window;
    // setWidget gives the area its parent.
    m_area = new TChatArea(m_bubbles, kGap, nullptr);
    connect(m_area, &TChatArea::fileBubbleClicked, this, &TfrmChat::FileBubbleClick);
    connect(m_area, &TChatArea::menuRequested, this, &TfrmChat::AreaContextMenu);
    Messages = m_area;
    Messages->setObjectName(QStringLiteral("Messages"));
    ScrollBar->setWidget(Messages);
    // The scroll box fills its content by default; the window's blue shows through.
    Messages->setAutoFillBackground(false);
    // Viewport resizes reach eventFilter, which refits the content's size.
    ScrollBar->viewport()->installEventFilter(this);
    // UpdateAreaSize takes the content's height from this marker's bottom. Being transparent to
    // the mouse, it never takes clicks meant for the bubbles under it.
    LayoutBottom = new QWidget(Messages);
    LayoutBottom->setObjectName(QStringLiteral("LayoutBottom"));
    LayoutBottom->setGeometry(0, 0, 20, 10);
    LayoutBottom->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Touch drags scroll the viewport kinetically; the destructor lets the gesture go.
    QScroller::grabGesture(ScrollBar->viewport(), QScroller::TouchGesture);
    WidgetKit::SetKineticScrolling(QScroller::scroller(ScrollBar->viewport()));
    column->addWidget(ScrollBar, 1);
    LabelNotLoaded = new QLabel(Main);
    LabelNotLoaded->setObjectName(QStringLiteral("LabelNotLoaded"));
    LabelNotLoaded->setTextFormat(Qt::PlainText);
    LabelNotLoaded->setWordWrap(true);
    LabelNotLoaded->setContentsMargins(10, 4, 10, 4);
    LabelNotLoaded->setFont(ChatText::PixelFont(12));
    LabelNotLoaded->setAutoFillBackground(true);
    QPalette notLoaded = LabelNotLoaded->palette();
    notLoaded.setColor(QPalette::Window, kNotLoadedFill);
    notLoaded.setColor(QPalette::WindowText, Qt::black);
    LabelNotLoaded->setPalette(notLoaded);
    LabelNotLoaded->hide();
    column->addWidget(LabelNotLoaded);

    // Input area.
    RectangleBottom = WidgetKit::FilledRect(Main, QStringLiteral("RectangleBottom"), Qt::white);
    RectangleBottom->setFixedHeight(56);
    auto *bottom = new QHBoxLayout(RectangleBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    // The input gets the window, so its paste and Enter handling can call back into it.
    UserText = new TChatInput(this, RectangleBottom);
    UserText->setObjectName(QStringLiteral("UserText"));
    UserText->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *inputBox = new QVBoxLayout;
    inputBox->setContentsMargins(5, 5, 5, 5);
    inputBox->addWidget(UserText);
    btnEnterText = new QToolButton(RectangleBottom);
    btnEnterText->setObjectName(QStringLiteral("btnEnterText"));
    btnEnterText->setFixedSize(52, 56);
    btnEnterText->setAutoRaise(true);
    btnEnterText->setIconSize(QSize(32, 32));
    btnEnterText->setIcon(Images[2]);
    bottom->addLayout(inputBox, 1);
    bottom->addWidget(btnEnterText);
    column->addWidget(RectangleBottom);
    connect(UserText, &QPlainTextEdit::textChanged, this, &TfrmChat::UserTextChangeTracking);
    connect(btnEnterText, &QToolButton::clicked, this, &TfrmChat::btnEnterTextClick);

    // Files dropped on the message area or on the input are sent; the window
    // answers the drags of both (eventFilter). The input is a scroll area: its
    // drag events arrive at its viewport.
    m_area->setAcceptDrops(true);
    m_area->installEventFilter(this);
    UserText->setAcceptDrops(true);
    // QPlainTextEdit receives drag events on its viewport, so the filter sits there and not on the
    // editor.
    UserText->viewport()->installEventFilter(this);

    TimerCheckMessages = new QTimer(this);
    TimerCheckMessages->setObjectName(QStringLiteral("TimerCheckMessages"));
    TimerCheckMessages->setInterval(kTimerInterval);
    connect(TimerCheckMessages, &QTimer::timeout, this, &TfrmChat::TimerCheckMessagesTimer);

    // Actions and menus.
    auto action = [this](QAction *&slot, const char *name, const QString &caption) {
        slot = new QAction(caption, this);
        slot->setObjectName(QString::fromLatin1(name));
    };
    action(actAddFile, "actAddFile", QStringLiteral("Добавить файл ..."));
    action(actPaste, "actPaste", QStringLiteral("Вставить"));
    action(actCopy, "actCopy", QStringLiteral("Копировать"));
    // TChatInput catches the paste key itself before this action and sends it through
    // actPasteExecute.
    actPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    actCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    addAction(actPaste);
    addAction(actCopy);
    connect(actAddFile, &QAction::triggered, this, &TfrmChat::actAddFileExecute);
    connect(actPaste, &QAction::triggered, this, &TfrmChat::actPasteExecute);
    connect(actCopy, &QAction::triggered, this, &TfrmChat::actCopyExecute);

    pmMore = new QMenu(this);
    pmMore->setObjectName(QStringLiteral("pmMore"));
    pmMore->addAction(actAddFile);
    MenuItem6 = pmMore->addAction(QStringLiteral("Добавить видеозапись"));
    MenuItem6->setObjectName(QStringLiteral("MenuItem6"));
    connect(MenuItem6, &QAction::triggered, this, &TfrmChat::MenuItem6Click);

    pmEditor = new QMenu(this);
    pmEditor->setObjectName(QStringLiteral("pmEditor"));
    pmEditor->addAction(actCopy);
    pmEditor->addAction(actPaste);
    connect(UserText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmEditor->popup(UserText->mapToGlobal(pos)); });

    pmFile = new QMenu(this);
    pmFile->setObjectName(QStringLiteral("pmFile"));
    MenuItem10 = pmFile->addAction(QStringLiteral("Открыть"));
    MenuItem10->setObjectName(QStringLiteral("MenuItem10"));
    MenuItem11 = pmFile->addAction(QStringLiteral("Сохранить как ..."));
    MenuItem11->setObjectName(QStringLiteral("MenuItem11"));
    miFileRemove = pmFile->addAction(QStringLiteral("Удалить сообщение"));
    miFileRemove->setObjectName(QStringLiteral("miFileRemove"));
    connect(MenuItem10, &QAction::triggered, this, &TfrmChat::MenuItem10Click);
    connect(MenuItem11, &QAction::triggered, this, &TfrmChat::MenuItem11Click);
    connect(miFileRemove, &QAction::triggered, this, &TfrmChat::miMessageRemoveClick);
    // pmFilePopup runs each time just before the menu appears.
    connect(pmFile, &QMenu::aboutToShow, this, &TfrmChat::pmFilePopup);

    pmMessage = new QMenu(this);
    pmMessage->setObjectName(QStringLiteral("pmMessage"));
    miMessageRemove = pmMessage->addAction(QStringLiteral("Удалить сообщение"));
    miMessageRemove->setObjectName(QStringLiteral("miMessageRemove"));
    miMessageCopy = pmMessage->addAction(QStringLiteral("Копировать"));
    miMessageCopy->setObjectName(QStringLiteral("miMessageCopy"));
    connect(miMessageRemove, &QAction::triggered, this, &TfrmChat::miMessageRemoveClick);
    connect(miMessageCopy, &QAction::triggered, this, &TfrmChat::miMessageCopyClick);
    connect(pmMessage, &QMenu::aboutToShow, this, &TfrmChat::pmMessagePopup);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // Several files can be picked at once, and each one must already exist.
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
}

void TfrmChat::FormCreate()
{
    resultstream = new QBuffer(this);
    selected_message = -1;
    CurrentAlign = Left;
    if (frmStart) {
        auth_id = frmStart->auth_id;
        auth_pid = frmStart->auth_pid;
    }
    // Now honours Clock. lastupdate and lastfetch both start a year back, so the first fetch asks
    // for the last year of the conversation.
    const QDateTime now = Now();
    lastupdate = ChatRules::FirstFetchFrom(now);
    lastfetch = lastupdate;
    if (frmStart && frmStart->selected) {
        Init(frmStart->selected);
        // The partner's Tag is narrowed to int here.
        comm_id = int(frmStart->selected->Tag);
    }
    current_y = 0;
    // Sizes the still empty content to the viewport before any bubble arrives.
    UpdateAreaSize();
    // What failed to go out after the last window of this chat had closed.
    if (UnsentTexts *unsent = UnsentTexts::of(frmStart))
        PutTextBack(unsent->take(auth_id, comm_id));
}

// A null item leaves the header labels at their "---".
void TfrmChat::Init(TMyItem *selected)
{
    if (!selected)
        return;
    setWindowTitle(selected->title);
    LabelTitle->setText(selected->title);
    LabelInfo1->setText(selected->info1);
    LabelInfo2->setText(selected->info2);
    myImage->bitmap = selected->bitmap();
    myImage->update();
}

void TfrmChat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown makes the centring and the first fetch happen on the first show only; showing the
    // window again after minimising does not repeat them.
    if (!m_shown) {
        m_shown = true;
        if (const QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            // Centres the frame, title bar included, on the screen's available area.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        FormShow();
    }
}

void TfrmChat::FormShow()
{
    // Fetches once right away; the timer only adds the later ticks.
    ShowNewMessages();
    TimerCheckMessages->start();
}

void TfrmChat::StopPolls()
{
    TimerCheckMessages->stop();
}

void TfrmChat::closeEvent(QCloseEvent *event)
{
    // Set before the deletion happens, so OpenFor and OpenWindow skip this window and
    // MessageParent falls back to the main window.
    m_closed = true;
    TimerCheckMessages->stop();
    QWidget::closeEvent(event);
}

bool TfrmChat::eventFilter(QObject *watched, QEvent *event)
{
    // This branch does not return, so the resize still goes on to the viewport.
    if (watched == ScrollBar->viewport() && event->type() == QEvent::Resize)
        UpdateAreaSize();
    const QEvent::Type type = event->type();
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
        (watched == m_area || watched == UserText->viewport())) {
        // Taken here, before the input's own handling: a dropped text would
        // otherwise land in the draft instead of being sent as a file name.
        if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            MainDragDrop(drop->mimeData());
        } else {
            MainDragOver(static_cast<QDragMoveEvent *>(event));
        }
        // Returning true keeps these drag events from reaching the area and the input.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmChat::MainDragOver(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TfrmChat::UpdateAreaSize()
{
    const QSize view = ScrollBar->viewport()->size();
    // A 800×500 viewport with LayoutBottom ending at row 1200 gives 790×1221. A short conversation
    // keeps the viewport's height, so the content is never shorter than the view.
    const int width = std::max(0, view.width() - kAreaPaddingRight);
    const int height =
        std::max(view.height(), LayoutBottom->geometry().bottom() + 1 + kAreaPaddingBottom);
    // Resizing only on a change avoids a new resize event and layout pass each time this runs.
    if (Messages->size() != QSize(width, height))
        Messages->resize(width, height);
}

void TfrmChat::ScrollToEnd()
{
    QScrollBar *bar = ScrollBar->verticalScrollBar();
    // Setting the value at once covers a scroll box that already knows the new height.
    bar->setValue(bar->maximum());
    // The range follows the content's new height only once the scroll box has
    // seen the resize; a hidden window sees it later.
    QTimer::singleShot(0, this, [this] {
        QScrollBar *later = ScrollBar->verticalScrollBar();
        later->setValue(later->maximum());
    });
}

// ------------------------------------------------------------------ bubbles

QRect TfrmChat::BubbleRect(const TChatBubble &bubble) const
{
    return m_area->bubbleRect(bubble);
}

int TfrmChat::MeasureTextHeight(const QString &text) const
{
    // Measured at the same width the area lays the text out in: 300 − 2 × 4 = 292 px.
    const qreal h =
        ChatText::LayoutText(text, ChatText::TextFont(), kTextWidth - 2 * ChatText::kTextPadding);
    // One line more, as the text ends in a line feed: the time is painted there.
    const qreal withTime = h + QFontMetricsF(ChatText::TextFont()).height() + ChatText::kTextTop;
    // Capped at kMaxTextHeight and rounded up to whole pixels that cover the laid text.
    return int(std::ceil(std::min<qreal>(withTime, ChatText::kMaxTextHeight)));
}

void TfrmChat::AddBubble(std::unique_ptr<TChatBubble> bubble)
{
    // The side comes from CurrentAlign at the time of adding, so a caller sets CurrentAlign before
    // it writes each bubble.
    bubble->rightSide = CurrentAlign == Right;
    // Each bubble goes kGap below the previous bottom, which is rounded up first. From current_y
    // 0, a bubble 40 high gets top 5 and leaves current_y at 45; the next starts at 50.
    bubble->top = int(std::ceil(current_y)) + kGap;
    // Keeps tops and bottoms growing in writing order, which firstReaching's search relies on.
    current_y = bubble->top + bubble->height;
    // Two bubbles never share a number (the fetch skips known ones); should one
    // come anyway, the lookup finds the later one.
    m_byRecNo.insert(bubble->Tag, bubble.get());
    m_bubbles.push_back(std::move(bubble));
}

void TfrmChat::WriteTextBubble(const QString &anytext, int rec_no, const QDateTime &dt)
{
    auto bubble = std::make_unique<TChatBubble>();
    bubble->kind = TChatBubble::Text;
    bubble->Tag = rec_no;
    bubble->text = anytext;
    bubble->dt = dt;
    bubble->width = kTextWidth;
    // The measured height already holds the text, the time's line and kTextTop; kTextBottom adds
    // the room below the time.
    bubble->height = MeasureTextHeight(anytext) + ChatText::kTextBottom;
    AddBubble(std::move(bubble));
}

void TfrmChat::WriteFileBubble(const QString &anytext, int rec_no, const QString &fn)
{
    auto bubble = std::make_unique<TChatBubble>();
    bubble->kind = TChatBubble::File;
    bubble->Tag = rec_no;
    bubble->Hint = anytext;
    bubble->TagString = fn;
    bubble->height = kFileHeight;
    // Measured at 14 px although painted at 12: the margin keeps long names clear.
    bubble->width = QFontMetrics(ChatText::PixelFont(14)).horizontalAdvance(anytext) + 20;
    AddBubble(std::move(bubble));
}

bool TfrmChat::MessageExists(int rec_no) const
{
    // Removed bubbles stay in the map, so a deleted message still counts as existing and a later
    // fetch does not add it again.
    return m_byRecNo.contains(rec_no);
}

TChatBubble *TfrmChat::FindMessage(int rec_no) const
{
    // Gives nullptr for a number with no bubble.
    return m_byRecNo.value(rec_no, nullptr);
}
