#pragma once

#include <QWidget>

// A black check mark whose opacity is the verdict it shows: 0 hides it, 1 shows
// it whole, the values between mark the steps on the way.
class TCheckMark : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    explicit TCheckMark(QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    void setOpacity(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 0;
};
