/*
 * Paints the chat's bubbles and hit-tests them, working on the bubble vector that the window owns.
 * Bubbles sit in writing order with growing tops and bottoms. Painting and hit tests both start at
 * the first bubble reaching a given y, found with lower_bound, and stop at the first bubble that
 * starts below. Text bubbles cache their layout until the width changes. Clicks on file bubbles
 * and menu requests go back to the window as signals.
 */
#include "chat/TChatArea.h"

#include "chat/ChatRules.h"
#include "chat/ChatText.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kFileFill(0xE0, 0xFF, 0xFF);
const QColor kFileStroke(0xAD, 0xD8, 0xE6);
const QColor kTimeColor(0x80, 0x80, 0x80);
const QColor kTextStroke(0xC8, 0xC8, 0xC8);

} // namespace

TChatArea::TChatArea(const Bubbles &bubbles, int sideGap, QWidget *parent)
    : QWidget(parent), m_bubbles(bubbles), m_sideGap(sideGap)
{
    setMouseTracking(true);
}

std::size_t TChatArea::firstReaching(int y) const
{
    const Bubbles &b = m_bubbles;
    // The comparison is bottom < y, so a bubble whose bottom equals y still reaches it. A bubble
    // with top 5 and height 18 has bottom 23: y 23 finds it, y 24 passes it.
    auto it = std::lower_bound(b.begin(), b.end(), y, [](const auto &bubble, int value) {
        return bubble->top + bubble->height < value;
    });
    return std::size_t(it - b.begin());
}

QRect TChatArea::bubbleRect(const TChatBubble &bubble) const
{
    // Right-side bubbles take their x from the current width, so they follow the right edge on a
    // resize; left-side ones keep a fixed x.
    const int x = bubble.rightSide ? width() - bubble.width - m_sideGap : m_sideGap;
    return QRect(x, bubble.top, bubble.width, bubble.height);
}

TChatBubble *TChatArea::bubbleAt(const QPoint &pos) const
{
    const Bubbles &b = m_bubbles;
    for (std::size_t i = firstReaching(pos.y()); i < b.size(); ++i) {
        TChatBubble *bubble = b[i].get();
        // Every later bubble starts lower still, so the loop ends at the first one below the
        // point. The first bubble that contains the point wins.
        if (bubble->top > pos.y())
            break;
        // Removed bubbles keep their place in the vector but are neither hit nor painted.
        if (!bubble->removed && bubbleRect(*bubble).contains(pos))
            return bubble;
    }
    return nullptr;
}

void TChatArea::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect clip = event->rect();
    const Bubbles &b = m_bubbles;
    const QFont text = ChatText::TextFont();
    const QFont time = ChatText::TimeFont();
    QFont link = ChatText::PixelFont(12);
    link.setUnderline(true);
    // Only bubbles that meet the dirty rectangle are visited, from the first reaching its top to
    // the first starting below its bottom.
    for (std::size_t i = firstReaching(clip.top()); i < b.size(); ++i) {
        const TChatBubble &bubble = *b[i];
        if (bubble.top > clip.bottom())
            break;
        if (bubble.removed)
            continue;
        const QRect r = bubbleRect(bubble);
        if (bubble.kind == TChatBubble::Text) {
            p.setPen(QPen(kTextStroke, 1));
            p.setBrush(Qt::white);
            // The half-pixel inset puts the one-pixel outline on whole pixels inside the
            // rectangle.
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            p.setPen(Qt::black);
            const qreal width = r.width() - 2 * ChatText::kTextPadding;
            // The layout lives on the bubble, mutable so that a const bubble can hold it. It is
            // rebuilt only when the text width differs from the one it was laid out for.
            if (!bubble.laid || bubble.laid->width() != width)
                bubble.laid = std::make_unique<ChatText::Laid>(bubble.text, text, width);
            const QPointF origin(r.left() + ChatText::kTextPadding, r.top() + ChatText::kTextTop);
            const qreal room = ChatText::TextRoom(r.height());
            // The band is passed relative to the text's top; the + 1 is there because QRect's
            // bottom is the last row inside the rectangle.
            bubble.laid->draw(&p, origin, clip.top() - origin.y(), clip.bottom() + 1 - origin.y(),
                              room);
            p.setFont(time);
            p.setPen(kTimeColor);
            const QRect timeLine = r.adjusted(2, 0, -2, 0);
            p.drawText(timeLine, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                       ChatRules::BubbleTime(bubble.dt));
            // The cut hint goes to the left end of the time's line whenever the laid text is
            // taller than the room above the time.
            if (bubble.laid->height() > room)
                p.drawText(timeLine.adjusted(ChatText::kTextPadding - 2, 0, 0, 0),
                           Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                           ChatText::CutHint());
        } else {
            p.setPen(QPen(kFileStroke, 1));
            p.setBrush(kFileFill);
            p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
            p.setFont(link);
            p.setPen(Qt::blue);
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, bubble.Hint);
        }
    }
}

void TChatArea::mouseMoveEvent(QMouseEvent *event)
{
    const TChatBubble *bubble = bubbleAt(event->position().toPoint());
    if (bubble && bubble->kind == TChatBubble::File)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void TChatArea::mousePressEvent(QMouseEvent *event)
{
    // Every press clears the remembered bubble. Only a left press on a bubble stores that bubble's
    // record number.
    m_pressed = -1;
    if (event->button() == Qt::LeftButton) {
        if (const TChatBubble *bubble = bubbleAt(event->position().toPoint()))
            m_pressed = bubble->Tag;
    }
    QWidget::mousePressEvent(event);
}

void TChatArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed >= 0) {
        const TChatBubble *bubble = bubbleAt(event->position().toPoint());
        const int pressed = m_pressed;
        m_pressed = -1;
        // The release must land on a file bubble with the same record number as the press.
        // Releasing elsewhere, or on another bubble, emits nothing.
        if (bubble && bubble->Tag == pressed && bubble->kind == TChatBubble::File)
            Q_EMIT fileBubbleClicked(bubble);
    }
    QWidget::mouseReleaseEvent(event);
}

void TChatArea::contextMenuEvent(QContextMenuEvent *event)
{
    // Passes both the local and the global position; the window decides which menu appears.
    Q_EMIT menuRequested(event->pos(), event->globalPos());
}
