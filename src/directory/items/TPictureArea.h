#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QMimeData;

// The picture area of the windows that edit a picture (an item's, the user's
// own avatar): a rounded square that shows a picture or, until one is shown,
// its design fill. Pictures given by the user arrive through LoadPicture, a
// drop or the clipboard, always as the 100 x 100 centred square; `Hint`, empty
// at first, then marks that one was chosen, and the windows send the picture
// only then.
class TPictureArea : public QWidget {
    Q_OBJECT

public:
    explicit TPictureArea(QWidget *parent = nullptr);

    // The picture on show while `showBitmap` is set; may be null (nothing shown).
    QImage bitmap;
    bool showBitmap = false;
    // The picture is shown at its own size, centred, instead of stretched over
    // the area.
    bool ownSize = false;
    // The name of the last file loaded here; empty while none was chosen.
    QString Hint;
    double cornerRadius = 20;
    QBrush designFill;
    QColor outline;

    // Shows `picture` (a null picture shows nothing), stretched over the area
    // unless `ownSize` is set.
    // Not a choice of the user: the marker stays as it is.
    void ShowBitmap(const QImage &picture);

    // Puts the centred square of the picture file `fileName` here and marks it
    // chosen. A name that is no file does nothing; a file no decoder reads shows
    // "Ошибка. " with the reason and changes nothing. False unless loaded.
    bool LoadPicture(const QString &fileName);
    // With `withImage`, picture data the data carries; else every file it
    // names, in turn (the last one stays), or its text as a file name.
    void LoadFrom(const QMimeData *data, bool withImage);
    // The clipboard's picture, or the picture file it names.
    void PasteFromClipboard();
    // Takes a 100 x 100 picture made by the program (a glyph) as the user's
    // choice; `marker` becomes the hint.
    void ChoosePicture(const QImage &picture, const QString &marker);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void choose(const QImage &square, const QString &marker);
    bool m_pressed = false;
};
