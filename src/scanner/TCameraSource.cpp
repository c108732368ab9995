/*
 * Wraps a Qt Multimedia camera as a frame source. The constructor picks the device, format and
 * focus mode, then connects the capture session to a video sink whose frame signal is turned into
 * a QImage and re-emitted as frameReady. With no camera device, m_camera stays null: isActive
 * answers false and setActive does nothing. Frames are dropped while the camera is inactive.
 */
#include "scanner/TCameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdlib>

namespace {

QCameraDevice backOrDefault()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice &camera : cameras) {
        // The first back-facing camera in list order wins.
        if (camera.position() == QCameraDevice::BackFace)
            return camera;
    }
    return QMediaDevices::defaultVideoInput();
}

// Medium quality: the format nearest to 1280 x 720, enough for a label held at
// arm's length and cheap to decode.
QCameraFormat mediumFormat(const QCameraDevice &device)
{
    QCameraFormat best;
    // A value of -1 means no format has been seen yet.
    long long bestDistance = -1;
    const long long target = 1280LL * 720LL;
    for (const QCameraFormat &format : device.videoFormats()) {
        const QSize size = format.resolution();
        // The distance is in pixel count, with a target of 921600. A 640 x 480 format (distance
        // 614400) beats a 1920 x 1080 one (distance 1152000). On a tie, the strict comparison
        // keeps the earlier format.
        const long long distance = std::llabs(1LL * size.width() * size.height() - target);
        if (bestDistance < 0 || distance < bestDistance) {
            best = format;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

TCameraSource::TCameraSource(QObject *parent) : TFrameSource(parent)
{
    const QCameraDevice device = backOrDefault();
    // Leaving m_camera null makes the source report itself unavailable.
    if (device.isNull())
        return;
    m_camera = new QCamera(device, this);
    const QCameraFormat format = mediumFormat(device);
    if (!format.isNull())
        m_camera->setCameraFormat(format);
    if (m_camera->isFocusModeSupported(QCamera::FocusModeAuto))
        m_camera->setFocusMode(QCamera::FocusModeAuto);
    m_sink = new QVideoSink(this);
    m_session.setCamera(m_camera);
    m_session.setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &TCameraSource::frameChanged);
}

bool TCameraSource::isActive() const
{
    return m_camera && m_camera->isActive();
}

void TCameraSource::setActive(bool active)
{
    if (m_camera)
        m_camera->setActive(active);
}

void TCameraSource::frameChanged(const QVideoFrame &frame)
{
    // Frames still arriving after deactivation are dropped here.
    if (!isActive())
        return;
    const QImage picture = frame.toImage();
    if (!picture.isNull())
        Q_EMIT frameReady(picture);
}
