#include "scanner/TStillSource.h"

#include <QFileInfo>
#include <QTimer>

TStillSource::TStillSource(QObject *parent) : TFrameSource(parent)
{
}

TStillSource::TStillSource(const QString &fileName, QObject *parent)
    : TFrameSource(parent), m_fileName(fileName), m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TStillSource::tick);
}

void TStillSource::setActive(bool active)
{
    m_active = active;
    if (m_timer) {
        if (active)
            m_timer->start();
        else
            m_timer->stop();
    }
}

void TStillSource::feed(const QImage &frame)
{
    if (m_active && !frame.isNull())
        Q_EMIT frameReady(frame);
}

void TStillSource::tick()
{
    // Time and size together: a file replaced within the file system's time
    // granularity still shows as changed.
    const QFileInfo info(m_fileName);
    const QString changed =
        info.lastModified().toString(Qt::ISODateWithMs) + u'/' + QString::number(info.size());
    if (changed != m_fileStamp) {
        // A file still being written reads as no picture; the next tick retries.
        const QImage picture(m_fileName);
        if (!picture.isNull()) {
            m_picture = picture;
            m_fileStamp = changed;
        }
    }
    feed(m_picture);
}
