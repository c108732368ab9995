/*
 * A non-empty VELMO_SCANNER_IMAGE selects a still picture file; otherwise the camera is used.
 */
#include "scanner/TFrameSource.h"

#include "scanner/TCameraSource.h"
#include "scanner/TStillSource.h"

TFrameSource *TFrameSource::CreateDefault(QObject *parent)
{
    const QString still = qEnvironmentVariable("VELMO_SCANNER_IMAGE");
    if (!still.isEmpty())
        return new TStillSource(still, parent);
    return new TCameraSource(parent);
}
