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
constexpr int kTextBottom = 5;  // below the line of the time
constexpr int kMaxTextHeight = 65000;

QFont PixelFont(int pixels, bool bold = false);
QFont TextFont(); // a text bubble's text
QFont TimeFont(); // a text bubble's time

// The height a text bubble of `bubbleHeight` has for its text. Its last line
// belongs to the time: a text too long for the bubble stops above it.
qreal TextRoom(int bubbleHeight);

// Said in the line of the time when a text is longer than its bubble shows.
QString CutHint();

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
    // Draws, with the text's top at `origin`, the lines that reach into the
    // band from `top` to `bottom` (measured from the text's top) and end within
    // `room`. A long text has thousands of lines; a paint draws the few in view.
    void draw(QPainter *painter, QPointF origin, qreal top, qreal bottom, qreal room) const;

private:
    qreal m_width;
    qreal m_height = 0;
    std::vector<std::unique_ptr<QTextLayout>> m_paragraphs;
    std::vector<qreal> m_bottoms; // of each paragraph, growing
};

} // namespace ChatText
