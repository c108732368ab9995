#include "directory/kinds/GlyphPicture.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>

// Outside any namespace, as the resource system requires. A build made without
// the font file has no resource: the desktop's own font is then the only one.
static void initIconFontResource()
{
#ifdef VELMO_ICON_FONT
    Q_INIT_RESOURCE(iconfont);
#endif
}

namespace GlyphPicture {

namespace {

constexpr QSize kIconSize(50, 50);
constexpr int kKindIconPixels = 44;

void registerBuiltFont()
{
    static const bool registered = [] {
        initIconFontResource();
        const QString file = QStringLiteral(":/fonts/fa-solid-900.ttf");
        return QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0;
    }();
    Q_UNUSED(registered);
}

} // namespace

QString family()
{
    registerBuiltFont();
    return QStringLiteral("Font Awesome 6 Free");
}

QFont font(int pixelSize)
{
    QFont f(family());
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setWeight(QFont::Black);
    f.setPixelSize(pixelSize);
    return f;
}

bool available()
{
    // The family first: asking for it registers the built-in font.
    const QString name = family();
    return QFontDatabase::families().contains(name, Qt::CaseInsensitive);
}

QImage render(const QString &text, int pixelSize, QSize size, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font(pixelSize));
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    return image;
}

QImage kindIcon(const QString &text, qreal scale)
{
    if (text.trimmed().isEmpty())
        return {};
    return render(text, kKindIconPixels, kIconSize, scale);
}

QImage preview(const QString &glyph, qreal scale)
{
    return render(glyph, PreviewPixels, kIconSize, scale);
}

QImage itemPicture(const QString &glyph)
{
    QImage picture = preview(glyph, 2.0);
    picture.setDevicePixelRatio(1.0);
    return picture;
}

QString hint(char32_t code)
{
    return QStringLiteral("%1").arg(uint(code), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace GlyphPicture
