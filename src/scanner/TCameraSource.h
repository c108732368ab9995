#pragma once

#include "scanner/TFrameSource.h"

#include <QMediaCaptureSession>

class QCamera;
class QVideoFrame;
class QVideoSink;

// The device's camera through Qt Multimedia: the back camera when there is
// one, else the default; a medium resolution; continuous focus where offered.
class TCameraSource : public TFrameSource {
    Q_OBJECT

public:
    explicit TCameraSource(QObject *parent = nullptr);

    bool isAvailable() const override { return m_camera != nullptr; }
    bool isActive() const override;
    void setActive(bool active) override;

private:
    void frameChanged(const QVideoFrame &frame);

    QCamera *m_camera = nullptr;
    QVideoSink *m_sink = nullptr;
    QMediaCaptureSession m_session;
};
