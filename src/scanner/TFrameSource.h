#pragma once

#include <QImage>
#include <QObject>

// Where the scanner's pictures come from: the camera, or still pictures on a
// machine without one. Frames arrive on the user-interface thread, only while
// the source is active.
class TFrameSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False when there is nothing to take pictures from (no camera).
    virtual bool isAvailable() const = 0;
    virtual bool isActive() const = 0;
    virtual void setActive(bool active) = 0;

Q_SIGNALS:
    void frameReady(const QImage &frame);
};
