#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures drawn from the icon font ("Font Awesome 6 Free", solid style): kind
// icons, the glyph picker's cells and preview, and item pictures chosen there.
// Sizes of the font are in logical pixels, as the windows lay them out.
namespace GlyphPicture {

// Size of the glyph picker's preview glyph.
constexpr int PreviewPixels = 36;

// The icon font's family. The first call registers the font the program was
// built with as an application font, so every user of the machine sees the
// icons whether the desktop has the font or not.
QString family();
// The icon font at `pixelSize`, black weight, without falling back to other
// fonts for code points it lacks (those must stay blank, not show a letter).
QFont font(int pixelSize);
// True when the platform's text drawing knows the icon font.
bool available();

// `text` centred in black on a transparent picture of `size` logical pixels,
// at `scale` device pixels per logical pixel.
QImage render(const QString &text, int pixelSize, QSize size, qreal scale = 1.0);

// A kind's icon from pasted text: 50 x 50 at `scale`, the text (untrimmed) in
// size 44. Null when the text holds nothing but blanks.
QImage kindIcon(const QString &text, qreal scale = 1.0);
// The picker's preview: 50 x 50 at `scale`, the glyph in size 36.
QImage preview(const QString &glyph, qreal scale = 1.0);
// An item's picture from a glyph: the preview drawn at 100 x 100 pixels, the
// size every item picture is stored in.
QImage itemPicture(const QString &glyph);

// The code point as eight upper-case hexadecimal digits ("0000F007").
QString hint(char32_t code);

} // namespace GlyphPicture
