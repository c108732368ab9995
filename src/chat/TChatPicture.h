#pragma once

#include <QImage>
#include <QWidget>

// The partner's picture in the chat window's header: stretched over a rounded
// rectangle.
class TChatPicture : public QWidget {
public:
    explicit TChatPicture(QWidget *parent) : QWidget(parent) {}
    QImage bitmap;

protected:
    void paintEvent(QPaintEvent *event) override;
};
