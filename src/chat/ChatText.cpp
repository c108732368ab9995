#include "ChatText.h"

#include "WidgetKit.h"

#include <QApplication>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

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

qreal LayoutText(const QString &text, const QFont &font, qreal width, QPainter *painter,
                 QPointF origin)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    QString plain = text;
    plain.remove(u'\r');
    const QStringList paragraphs = plain.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (y > kMaxTextHeight)
                break;
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, origin);
        if (y > kMaxTextHeight)
            break;
    }
    return y;
}

} // namespace ChatText
