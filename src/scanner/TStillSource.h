#pragma once

#include "scanner/TFrameSource.h"

#include <QString>

class QTimer;

// Still pictures as camera frames. Fed by hand (`feed`), or from a picture
// file that is delivered ten times a second and read again whenever it
// changes, so that replacing the file is like holding up another label.
class TStillSource : public TFrameSource {
    Q_OBJECT

public:
    explicit TStillSource(QObject *parent = nullptr);
    TStillSource(const QString &fileName, QObject *parent);

    bool isAvailable() const override { return true; }
    bool isActive() const override { return m_active; }
    void setActive(bool active) override;

    // Delivers `frame` as the next camera frame; nothing while inactive.
    void feed(const QImage &frame);

private:
    void tick();

    bool m_active = false;
    QString m_fileName;
    QString m_fileStamp;
    QImage m_picture;
    QTimer *m_timer = nullptr;
};
