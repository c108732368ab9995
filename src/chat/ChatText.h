#pragma once

#include <QFont>
#include <QPointF>

class QPainter;
class QString;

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

} // namespace ChatText
