#pragma once

#include <QFont>
#include <QPointF>

#include <memory>
#include <vector>

class QPainter;
class QString;
class QTextLayout;

// How the chat window sets its texts. The window measures a text bubble with the
// same layout the message area paints it with, so the two never disagree.
namespace ChatText {

constexpr int kTextPadding = 4; // text inside a text bubble, left and right
constexpr int kTextTop = 2;     // text inside a text bubble, from its top
constexpr int kMaxTextHeight = 65000;

QFont PixelFont(int pixels, bool bold = false);
QFont TextFont(); // a text bubble's text
QFont TimeFont(); // a text bubble's time

// Lays the text out paragraph by paragraph within `width`, wrapping at word
// boundaries and inside words that are wider than a line, and returns the height
// it takes. With a painter it also draws it at `origin`.
qreal LayoutText(const QString &text, const QFont &font, qreal width, QPainter *painter = nullptr,
                 QPointF origin = {});

// A text laid out as LayoutText lays it out, kept for painting it again: a
// bubble scrolled through is laid out once, not on every paint.
class Laid {
public:
    Laid(const QString &text, const QFont &font, qreal width);
    ~Laid();
    Laid(const Laid &) = delete;
    Laid &operator=(const Laid &) = delete;

    qreal width() const { return m_width; }
    qreal height() const { return m_height; }
    void draw(QPainter *painter, QPointF origin) const;

private:
    qreal m_width;
    qreal m_height = 0;
    std::vector<std::unique_ptr<QTextLayout>> m_paragraphs;
};

} // namespace ChatText
