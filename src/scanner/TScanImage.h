#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The camera preview: the last frame, scaled to fit and centred, or a message
// in its place when there is no picture to show.
class TScanImage : public QWidget {
    Q_OBJECT

public:
    explicit TScanImage(QWidget *parent = nullptr);

    QImage Bitmap;
    // Shown instead of the picture while it is not empty.
    QString Message;

    void SetBitmap(const QImage &frame);
    void SetMessage(const QString &message);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
