#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TFrameSource;
class TScanImage;
class TfrmStart;
namespace Ui {
class TfrmCodeScanner;
}

// The code scanner: shows the camera, reads a code from its pictures, looks the
// code up among the directory items and saves the found item's title, or adds
// a new item of the chosen kind in the branch the main list shows.
class TfrmCodeScanner : public QWidget {
    Q_OBJECT

public:
    explicit TfrmCodeScanner(QWidget *owner = nullptr);
    ~TfrmCodeScanner() override;

    // A new scanner window owned by `owner`, shown. Several may be open.
    static TfrmCodeScanner *Open(TfrmStart *owner);

    // Makes each new window's frame source; when unset the window takes the camera,
    // or VELMO_SCANNER_IMAGE's still picture. Tests put still pictures in its place.
    static std::function<TFrameSource *(QObject *parent)> FrameSourceFactory;

    // Frames are decoded only from 501 ms after this moment.
    QDateTime LastUpdate;
    int auth_id = -1;
    QString auth_pid;

    int _rec_no = -2;
    QString _title;
    QString _info1;
    QString _info2;
    QString _email;
    int _kind_no = -1;
    int _branch_id = -1;
    QDateTime _updated;
    QString _scancode;
    // Set while a frame is being decoded: the frames that come meanwhile are
    // shown, not decoded.
    bool lock = false;

    // ---- components
    QFrame *RectangleTop = nullptr;
    QLabel *LabelHeader = nullptr;
    QFrame *RectangleAdd = nullptr;
    QLabel *LabelBranchName = nullptr;
    QComboBox *editKind = nullptr;
    QLineEdit *EditName = nullptr;
    QPushButton *btnOk = nullptr;
    TScanImage *ScanImage = nullptr;
    TFrameSource *CameraComponent = nullptr;

    // Turns every open scanner's camera off when the application is no longer
    // the active one, is hidden or suspended.
    static void AppEventHandler(Qt::ApplicationState state);

    void NewScancode(const QString &ScanCode);
    void SelectKind();
    // Whether the logged-in user may save what the panel shows; the save
    // button is greyed otherwise.
    static bool MaySave();

public Q_SLOTS:
    void CameraComponentSampleBufferReady(const QImage &frame);
    void editKindChange();
    void EditNameChange();
    void ScanImageClick();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct ScanRow;
    void FormCreate();
    void FormShow();
    void FormClose();
    void ScanFrame();
    void ScanFinished(const QString &code);
    void SetCameraActive(bool active);
    // The user-interface steps of the lookup and the save.
    void ShowFound(const ScanRow &row, const QString &code);
    void ShowNew(const QString &code, int branch);
    void ShowLookupFailed(const QString &code, const QString &message);
    // A save of the new item of `code` stopped after the server had added it.
    void ItemAdded(const QString &code, int recno);
    void ShowSaved();
    void ShowSaveFailed(const QString &message);

    std::unique_ptr<Ui::TfrmCodeScanner> ui;
};
