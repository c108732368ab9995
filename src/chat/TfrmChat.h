#pragma once

#include "chat/TChatBubble.h"
#include "chat/TChatRow.h"
#include "chat/UnsentTexts.h"
#include "platform/BackgroundCall.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QBuffer;
class QDragMoveEvent;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class TChatArea;
class TChatInput;
class TChatPicture;
class TMyItem;
class TaskQuery;
class TfrmStart;
namespace db {
class Query;
}

// The conversation window with one partner.
class TfrmChat : public QWidget {
    Q_OBJECT

public:
    // Created by the main window only, which owns it; reads its partner from
    // frmStart->selected while it is created.
    explicit TfrmChat(QWidget *owner);
    ~TfrmChat() override;

    // The main window's chat command: brings the open window of the selected
    // entry to the front or opens a new one. Nothing without a selection or login.
    static void OpenFor(TfrmStart *owner);
    // The open window that `uid` has with `partner`, or null.
    static TfrmChat *OpenWindow(int uid, int partner);

    // The clock the window reads; tests replace it. Empty means the system clock.
    static std::function<QDateTime()> Clock;
    static QDateTime Now();

    enum Align { Left, Right };

    // ---- state
    int comm_id = -1;
    int auth_id = -1;
    QString auth_pid;
    // The time the next fetch asks from. Moves to a fetch's start only once that
    // fetch has come back, so a failed one is asked for again.
    QDateTime lastupdate;
    // When the last fetch started; the poll waits 6 minutes from here.
    QDateTime lastfetch;
    Align CurrentAlign = Left;
    int selected_message = -1;
    // The bottom edge of the lowest bubble.
    double current_y = 0;
    // The picture the video-source window takes, before it is sent.
    QBuffer *resultstream = nullptr;

    // ---- components
    QFrame *Main = nullptr;
    QFrame *RectangleTop = nullptr;
    QToolButton *btnClose = nullptr;
    TChatPicture *myImage = nullptr;
    QLabel *LabelTitle = nullptr;
    QLabel *LabelInfo1 = nullptr;
    QLabel *LabelInfo2 = nullptr;
    QScrollArea *ScrollBar = nullptr;
    // Shown under the messages while the last fetch failed.
    QLabel *LabelNotLoaded = nullptr;
    QWidget *Messages = nullptr; // the scroll box's content
    QWidget *LayoutBottom = nullptr;
    QFrame *RectangleBottom = nullptr;
    QPlainTextEdit *UserText = nullptr;
    QToolButton *btnEnterText = nullptr;
    QTimer *TimerCheckMessages = nullptr;
    QList<QIcon> Images;

    QAction *actAddFile = nullptr;
    QAction *actPaste = nullptr;
    QAction *actCopy = nullptr;
    QMenu *pmMore = nullptr;
    QAction *MenuItem6 = nullptr; // "Добавить видеозапись"
    QMenu *pmEditor = nullptr;
    QMenu *pmFile = nullptr;
    QAction *MenuItem10 = nullptr; // "Открыть"
    QAction *MenuItem11 = nullptr; // "Сохранить как ..."
    QAction *miFileRemove = nullptr;
    QMenu *pmMessage = nullptr;
    QAction *miMessageRemove = nullptr;
    QAction *miMessageCopy = nullptr; // "Копировать": the message's own text
    // Chooses the files to send; several at once.
    QFileDialog *OpenDialog1 = nullptr;

    void Init(TMyItem *selected);

    // ---- bubbles
    void WriteTextBubble(const QString &anytext, int rec_no, const QDateTime &dt);
    void WriteFileBubble(const QString &anytext, int rec_no, const QString &fn);
    int MeasureTextHeight(const QString &text) const;
    bool MessageExists(int rec_no) const;
    TChatBubble *FindMessage(int rec_no) const;
    const std::vector<std::unique_ptr<TChatBubble>> &Bubbles() const { return m_bubbles; }
    // Where a bubble is drawn in the message area right now.
    QRect BubbleRect(const TChatBubble &bubble) const;

    // The fetch's user-interface step: rows in server order become bubbles.
    void AddMessages(const std::vector<TChatRow> &rows);

    // ---- sending; each returns once its background call has started
    void WriteItemChat(int recipient, const QString &anytext, int recno);
    void WriteItemChatWithFile(int recipient, const QString &filename, const QDateTime &dt);
    void WriteItemChatWithStream(int recipient, const QByteArray &ImageStream, const QDateTime &dt);
    // Whatever is dragged over the message area or the input is offered a copy.
    void MainDragOver(QDragMoveEvent *event);
    void MainDragDrop(const QMimeData *data);
    void UserTextKeyUp(int key, Qt::KeyboardModifiers modifiers);

    // ---- attachments and deletion
    void FileBubbleClick(const TChatBubble *bubble);
    void SaveFileAs(const TChatBubble *bubble, const QString &path);
    void MessageRemove(int recno);
    // Opens the menu of the bubble under `pos` (area coordinates), or pmMore.
    void AreaContextMenu(const QPoint &pos, const QPoint &globalPos);

    // How long an open waits for its download before it gives up opening it.
    static constexpr int kOpenWaitMs = 4000;

    // No poll starts from here on: the program is closing.
    void StopPolls();
    // The program is closing: the texts put back into the input after a failed
    // send move from it to the store of unsent texts, to come back when the
    // chat opens after a restart. What the user typed and never sent stays.
    void KeepReturnedTexts();

public Q_SLOTS:
    void ShowNewMessages();
    void TimerCheckMessagesTimer();
    void SendUserText();
    void btnEnterTextClick();
    void UserTextChangeTracking();
    void actAddFileExecute();
    void actPasteExecute();
    void actCopyExecute();
    // "Добавить видеозапись": a new video-source window for this chat.
    void MenuItem6Click();
    void MenuItem10Click();
    void MenuItem11Click();
    void miMessageRemoveClick();
    // Copies the whole text of the message the menu was opened on.
    void miMessageCopyClick();
    // The menus of a bubble as they open: only the user's own message can be
    // deleted.
    void pmFilePopup();
    void pmMessagePopup();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void FormCreate();
    void FormShow();
    void UpdateAreaSize();
    void ScrollToEnd();
    void AddBubble(std::unique_ptr<TChatBubble> bubble);
    // Starts one fetch: the poll's, or one the user waits for (showing, a send).
    void Fetch(BackgroundTask::Kind kind);
    void FetchDone(const std::vector<TChatRow> &rows, const QDateTime &started);
    // `error` as the user reads it, `logged` as the log has it.
    void FetchFailed(const QString &error, const QString &logged);
    void DownloadFile(const QString &intfilename, const QString &extfilename, bool openWhenDone);
    // Texts whose send has not succeeded go back before what is typed.
    void PutTextBack(const QList<UnsentTexts::Text> &texts);
    // A text whose send failed goes back into the input of its conversation's
    // window, with the reason; with no window open it is kept until one opens.
    // `sentAt` is when it went off (milliseconds since the epoch).
    static void TextNotSent(const QPointer<TfrmChat> &sender, int uid, int partner,
                            const QString &text, qint64 sentAt, const QString &error);
    // Where a background call that outlived its window tells the user: over the
    // window while it is open, else over the main window.
    static QWidget *MessageParent(const QPointer<TfrmChat> &chat);
    // What the user is told of a failed call: the server's or the client
    // library's message, and something still when nothing said why.
    static QString FailureText(const QString &error);
    // Binds what the announcing chat_send of a stored file takes besides uid,
    // pid, rid and fn: the message text and whatever else its statement names.
    using AnnounceBindings =
        std::function<void(db::Query &q, const QString &fn, const QByteArray &bytes)>;
    // The background send of a file: `read` gives its bytes on the worker, or
    // why it cannot be sent; file_post stores them, `statement` announces the
    // stored file, and the window shows the new messages. Whatever stops it is
    // told to the user.
    void SendFileInBackground(const std::function<QString(QByteArray &bytes)> &read,
                              const QString &statement, const AnnounceBindings &bind);

    std::vector<std::unique_ptr<TChatBubble>> m_bubbles; // in order of writing
    QHash<int, TChatBubble *> m_byRecNo;
    TChatArea *m_area = nullptr;
    bool m_shown = false;
    bool m_closed = false;
    // The latest fetch: the poll starts no other while it runs.
    TaskHandle m_fetch;
    // The last fetch failed: the next tick of the poll tries again.
    bool m_fetchFailed = false;
    // Why it failed, as the log has it: a retry that fails the same way is not
    // logged again.
    QString m_fetchError;
    // The texts put back into the input whose send has not succeeded since: the
    // next send takes them along, the program's end keeps them.
    QList<UnsentTexts::Text> m_returned;
};
