// What a user reads and takes from the bubbles of a chat window: the message
// menu's copy, and messages far longer than a bubble shows.

#include "chat/ChatFixture.h"
#include "chat/ChatText.h"
#include "chat/TfrmChat.h"
#include "directory/mainwindow/TfrmStart.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <climits>

namespace {

// A paint device that draws nothing and counts the runs of text painted on it.
class TextCounter : public QPaintDevice {
public:
    explicit TextCounter(QSize size) : m_size(size) {}
    ~TextCounter() override = default;
    int texts() const { return m_engine.texts; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        int texts = 0;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override { ++texts; }
        Type type() const override { return User; }
    };
    mutable Engine m_engine;
    QSize m_size;
};

// Text is painted black, the time and the hint grey: a pixel as dark as the
// text can only be text.
bool hasTextPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 0x70)
                return true;
    return false;
}

bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 0xF0)
                return true;
    return false;
}

} // namespace

class tst_ChatBubbles : public ChatFixture {
    Q_OBJECT

    // Opens the menu of the bubble `recNo` with the right button and chooses
    // `text` in it with the pointer, as a user does.
    static bool chooseInBubbleMenu(TfrmChat *chat, int recNo, const QString &text)
    {
        QTest::mouseClick(chat->windowHandle(), Qt::RightButton, {}, bubbleCentre(chat, recNo));
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction *action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        menu->hide();
        return false;
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

private Q_SLOTS:
    void initTestCase() { setUp(); }
    void init() { reset(); }
    void cleanup() { closeWindows(); }
    void cleanupTestCase() { tearDown(); }

    // "Копировать" of the message menu copies that message, the partner's too;
    // Ctrl+C and the input's own menu copy what is selected in the input.
    void copying()
    {
        insertMessage(Boris, Anna, QStringLiteral("Номер счёта 40702810"),
                      QStringLiteral("2 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Спасибо"), QStringLiteral("1 MINUTE"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(shown(anna), (QStringList{"< Номер счёта 40702810", "> Спасибо"}));
        const int partners = anna->Bubbles()[0]->Tag;
        const int own = anna->Bubbles()[1]->Tag;
        anna->UserText->setPlainText(QStringLiteral("черновик ответа"));
        anna->UserText->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));

        QVERIFY(chooseInBubbleMenu(anna, partners, QStringLiteral("Копировать")));
        QCOMPARE(clipboard(), QStringLiteral("Номер счёта 40702810"));
        QVERIFY(chooseInBubbleMenu(anna, own, QStringLiteral("Копировать")));
        QCOMPARE(clipboard(), QStringLiteral("Спасибо"));
        QCOMPARE(anna->UserText->toPlainText(), QStringLiteral("черновик ответа"));

        // The input's own selection: Ctrl+C, then the input's menu.
        anna->UserText->setFocus();
        QTextCursor cursor = anna->UserText->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(8, QTextCursor::KeepAnchor);
        anna->UserText->setTextCursor(cursor);
        QTest::keyClick(anna->UserText, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), QStringLiteral("черновик"));
        cursor.setPosition(9);
        cursor.setPosition(15, QTextCursor::KeepAnchor);
        anna->UserText->setTextCursor(cursor);
        QTest::mouseClick(anna->windowHandle(), Qt::RightButton, {},
                          anna->UserText->mapTo(anna, anna->UserText->rect().center()));
        QTRY_VERIFY(anna->pmEditor->isVisible());
        QTest::mouseClick(anna->pmEditor, Qt::LeftButton, {},
                          anna->pmEditor->actionGeometry(anna->actCopy).center());
        QCOMPARE(clipboard(), QStringLiteral("ответа"));
    }

    // A message far longer than a bubble shows: the bubble stops at its height
    // limit, paints only the lines in view, keeps its time clear of the text and
    // says that the text goes on; "Копировать" gives all of it.
    void veryLongMessage()
    {
        QString text;
        for (int n = 1; text.size() < 300000; ++n)
            text +=
                QStringLiteral("Строка %1 длинного сообщения, которое никто не дочитает. ").arg(n);
        text += QStringLiteral("Конец.");
        insertMessage(Boris, Anna, text, QStringLiteral("1 MINUTE"));
        insertMessage(Anna, Boris, QStringLiteral("Короткое"), QStringLiteral("0 SECOND"));
        TfrmChat *anna = openChat(Anna, Boris);
        waitForTasks();
        QCOMPARE(anna->Bubbles().size(), std::size_t(2));
        const TChatBubble &longOne = *anna->Bubbles()[0];
        const TChatBubble &shortOne = *anna->Bubbles()[1];
        QCOMPARE(longOne.height, ChatText::kMaxTextHeight + 5);

        // The screen at the end of the long bubble, as the window shows it.
        const QRect r = anna->BubbleRect(longOne);
        QScrollBar *bar = anna->ScrollBar->verticalScrollBar();
        bar->setValue(r.bottom() - anna->ScrollBar->viewport()->height() / 2);
        const QRect view(QPoint(0, bar->value()), anna->ScrollBar->viewport()->size());
        TextCounter counter(anna->Messages->size());
        QPainter painter(&counter);
        anna->Messages->render(&painter, view.topLeft(), QRegion(view), QWidget::DrawChildren);
        painter.end();
        const int linesInView = view.height() / QFontMetrics(ChatText::TextFont()).height() + 1;
        QVERIFY2(counter.texts() > linesInView / 2 && counter.texts() <= linesInView + 6,
                 qPrintable(QStringLiteral("%1 texts painted for %2 lines in view")
                                .arg(counter.texts())
                                .arg(linesInView)));

        // The line of the time at the foot of a bubble: the time and the hint,
        // no text.
        const auto timeLine = [&](const TChatBubble &bubble) {
            const QRect b = anna->BubbleRect(bubble);
            const int height = QFontMetrics(ChatText::TimeFont()).height();
            // Inside the outline and its rounded corners.
            return anna->Messages
                ->grab(QRect(b.left() + 4, b.bottom() - 2 - height, b.width() - 8, height))
                .toImage();
        };
        const QImage longLine = timeLine(longOne);
        QVERIFY(!hasTextPixel(longLine));
        QVERIFY2(hasInk(longLine.copy(0, 0, longLine.width() / 2, longLine.height())),
                 "a hint that the text goes on");
        const QImage shortLine = timeLine(shortOne);
        QVERIFY(!hasInk(shortLine.copy(0, 0, shortLine.width() / 2, shortLine.height())));
        QVERIFY(hasInk(
            shortLine.copy(shortLine.width() / 2, 0, shortLine.width() / 2, shortLine.height())));

        bar->setValue(0);
        QVERIFY(chooseInBubbleMenu(anna, longOne.Tag, QStringLiteral("Копировать")));
        QCOMPARE(clipboard().size(), text.size());
        QCOMPARE(clipboard(), text);
    }
};

QTEST_MAIN(tst_ChatBubbles)
#include "tst_chatbubbles.moc"
