/*
 * Sets chat text with QTextLayout. One shared routine splits the text into paragraphs and wraps
 * their lines one below the other. LayoutText measures that layout and may draw it at once; Laid
 * keeps the layouts and each paragraph's bottom, so later paints find the lines in view by
 * halving. Laying out stops a little past kMaxTextHeight.
 */
#include "chat/ChatText.h"

#include "platform/WidgetKit.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace ChatText {

QFont PixelFont(int pixels, bool bold)
{
    return WidgetKit::PixelFont(QApplication::font(), pixels, bold);
}

QFont TextFont()
{
    return PixelFont(12);
}

QFont TimeFont()
{
    return PixelFont(9);
}

qreal TextRoom(int bubbleHeight)
{
    // The time's line takes one line height of the text font; that height and the padding above
    // and below come off the bubble's height.
    return bubbleHeight - kTextBottom - kTextTop - QFontMetricsF(TextFont()).height();
}

QString CutHint()
{
    return QStringLiteral("…показана часть сообщения");
}

namespace {

// Lays the paragraphs out one after another and hands each finished one to
// `done`; returns the height taken.
template <typename Done>
qreal layParagraphs(const QString &text, const QFont &font, qreal width, Done done)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    QString plain = text;
    // Carriage returns are dropped, so "\r\n" splits the same way as "\n".
    plain.remove(u'\r');
    const QStringList paragraphs = plain.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        // y runs on across paragraphs, so every line's position is measured from the text's top,
        // not from its own paragraph's top.
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            // Once y passes the limit, no further lines or paragraphs are laid out. The height
            // returned can then exceed kMaxTextHeight by up to one line.
            if (y > kMaxTextHeight)
                break;
        }
        layout->endLayout();
        // The layout is handed over after endLayout, when its lines are final. LayoutText draws it
        // and drops it; Laid keeps it.
        done(std::move(layout));
        if (y > kMaxTextHeight)
            break;
    }
    return y;
}

} // namespace

qreal LayoutText(const QString &text, const QFont &font, qreal width, QPainter *painter,
                 QPointF origin)
{
    return layParagraphs(text, font, width, [&](std::unique_ptr<QTextLayout> layout) {
        if (painter)
            layout->draw(painter, origin);
    });
}

Laid::Laid(const QString &text, const QFont &font, qreal width) : m_width(width)
{
    m_height = layParagraphs(text, font, width, [this](std::unique_ptr<QTextLayout> layout) {
        // A paragraph without lines gets the previous bottom, so m_bottoms never decreases and
        // upper_bound in draw stays valid.
        const qreal previous = m_bottoms.empty() ? 0 : m_bottoms.back();
        const int lines = layout->lineCount();
        const QTextLine last = lines ? layout->lineAt(lines - 1) : QTextLine();
        m_bottoms.push_back(last.isValid() ? last.y() + last.height() : previous);
        m_paragraphs.push_back(std::move(layout));
    });
}

Laid::~Laid() = default;

void Laid::draw(QPainter *painter, QPointF origin, qreal top, qreal bottom, qreal room) const
{
    // Lines are drawn down to the lower of the visible band's end and the room above the time.
    const qreal end = std::min(bottom, room);
    // Paragraphs and their lines lie one below the other: the first in view is
    // found by halving, and drawing stops at the first one below.
    auto paragraph = std::upper_bound(m_bottoms.begin(), m_bottoms.end(), top);
    for (auto i = std::size_t(paragraph - m_bottoms.begin()); i < m_paragraphs.size(); ++i) {
        const QTextLayout &layout = *m_paragraphs[i];
        const int count = layout.lineCount();
        int lo = 0;
        int hi = count;
        // Lines are searched by halving within the paragraph: lo ends at the first line whose
        // bottom lies below top.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const QTextLine line = layout.lineAt(mid);
            if (line.y() + line.height() <= top)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (int l = lo; l < count; ++l) {
            const QTextLine line = layout.lineAt(l);
            // Returns instead of skipping the line, because every later line lies lower still. A
            // line that would run into the time's row ends the drawing, so a cut text ends on a
            // whole line.
            if (line.y() >= end || line.y() + line.height() > room)
                return;
            line.draw(painter, origin);
        }
    }
}

} // namespace ChatText
