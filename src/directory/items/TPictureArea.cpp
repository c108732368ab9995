/*
 * Paints a rounded square filled with a gradient or a picture, and takes pictures from files,
 * drops and the clipboard. Every user picture passes through PictureSquare::Cut and then choose,
 * which shows it and sets Hint. ShowBitmap alone shows a picture and leaves Hint as it is.
 * paintEvent reads showBitmap, bitmap and ownSize. A left press followed by a left release inside
 * the widget emits clicked.
 */
#include "directory/items/TPictureArea.h"

#include "directory/items/PictureSquare.h"
#include "platform/PictureDecoder.h"
#include "platform/ShowMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

TPictureArea::TPictureArea(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    // ObjectMode makes the 0..1 coordinates relative to the filled path's bounds, so the
    // top-to-bottom gradient spans the rounded square at any widget size.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, QColor(0x87, 0xCE, 0xEB));
    gradient.setColorAt(1, QColor(0xBB, 0xC8, 0xF1));
    designFill = QBrush(gradient);
    outline = QColor(0x87, 0xCE, 0xEB);
}

void TPictureArea::ShowBitmap(const QImage &picture)
{
    bitmap = picture;
    showBitmap = true;
    update();
}

bool TPictureArea::LoadPicture(const QString &fileName)
{
    // Directories and missing paths return false before any decoder runs, so they show no message.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QImageReader reader(fileName);
    // The file's own orientation metadata is applied before the square is cut, so rotated photos
    // come out upright.
    reader.setAutoTransform(true);
    QString error;
    const QImage source = PictureDecoder::Read(reader, &error);
    if (source.isNull()) {
        // Not a nested loop: the editor's own steps may close it meanwhile, and
        // the caller (a file dialog's, a drop's) would go on in a freed window.
        OpenMessage(QStringLiteral("Ошибка. Не удалось прочитать картинку из файла \"") + fileName +
                        QStringLiteral("\": ") + error,
                    window());
        return false;
    }
    choose(PictureSquare::Cut(source), fileName);
    return true;
}

void TPictureArea::LoadFrom(const QMimeData *data, bool withImage)
{
    if (!data)
        return;
    // On a drop withImage is false, so only URLs or text are used there.
    if (withImage && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            choose(PictureSquare::Cut(image), QStringLiteral("clipboard"));
            return;
        }
    }
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        // Each local file is loaded in turn and each success replaces the one before, so the last
        // readable file stays; non-local URLs are skipped.
        for (const QUrl &url : urls)
            if (url.isLocalFile())
                LoadPicture(url.toLocalFile());
    } else if (data->hasText()) {
        // The whole text is taken as a path; text that names no file is dropped silently by the
        // isFile check.
        LoadPicture(data->text());
    }
}

void TPictureArea::PasteFromClipboard()
{
    if (QClipboard *clipboard = QApplication::clipboard())
        LoadFrom(clipboard->mimeData(), true);
}

void TPictureArea::ChoosePicture(const QImage &picture, const QString &marker)
{
    choose(picture, marker);
}

void TPictureArea::choose(const QImage &square, const QString &marker)
{
    // The area shows what will be sent, even where it still showed its design.
    ShowBitmap(square);
    Hint = marker;
}

void TPictureArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset keeps the 1-pixel outline centred on the path from being cut off at the
    // widget's edges; a 100 x 100 widget draws from 0.5 to 99.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, cornerRadius, cornerRadius);
    // With showBitmap set but a null bitmap, only the outline is drawn.
    if (!showBitmap) {
        painter.fillPath(shape, designFill);
    } else if (!bitmap.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        if (ownSize) {
            const QSizeF size = bitmap.deviceIndependentSize();
            // For example, a 150-wide area has its centre at 75, so a 100-wide picture starts at x
            // = 25.
            painter.drawImage(QRectF(QPointF(area.center().x() - size.width() / 2,
                                             area.center().y() - size.height() / 2),
                                     size),
                              bitmap);
        } else {
            // Stretched to the area without keeping the aspect ratio.
            painter.drawImage(area, bitmap);
        }
        painter.restore();
    }
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

void TPictureArea::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TPictureArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging out of the widget before releasing cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

// Every drag is accepted as a copy; LoadFrom then ignores any data it cannot use.
void TPictureArea::dragEnterEvent(QDragEnterEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TPictureArea::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TPictureArea::dropEvent(QDropEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
    LoadFrom(event->mimeData(), false);
}
