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
    plain.remove(u'\r');
    const QStringList paragraphs = plain.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (y > kMaxTextHeight)
                break;
        }
        layout->endLayout();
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
        m_paragraphs.push_back(std::move(layout));
    });
}

Laid::~Laid() = default;

void Laid::draw(QPainter *painter, QPointF origin) const
{
    for (const auto &layout : m_paragraphs)
        layout->draw(painter, origin);
}

} // namespace ChatText
