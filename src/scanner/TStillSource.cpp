#include "TStillSource.h"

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
    const QDateTime changed = QFileInfo(m_fileName).lastModified();
    if (changed != m_fileTime) {
        // A file still being written reads as no picture; the next tick retries.
        const QImage picture(m_fileName);
        if (!picture.isNull()) {
            m_picture = picture;
            m_fileTime = changed;
        }
    }
    feed(m_picture);
}
