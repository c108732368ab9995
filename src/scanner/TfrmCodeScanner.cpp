#include "scanner/TfrmCodeScanner.h"

#include "connect/ServerCall.h"
#include "connect/TfrmConnect.h"
#include "directory/items/ItemSave.h"
#include "directory/mainwindow/TfrmStart.h"
#include "platform/ShowMessage.h"
#include "scanner/TCameraSource.h"
#include "scanner/TCodeReader.h"
#include "scanner/TFrameSource.h"
#include "scanner/TScanImage.h"
#include "scanner/TStillSource.h"
#include "ui_TfrmCodeScanner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QShowEvent>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>

// One row of scancode_search, as the lookup hands it to the window.
struct TfrmCodeScanner::ScanRow {
    QString title;
    QString info1;
    QString info2;
    QString email;
    int kind = 0;
    int branch = -1;
    QDateTime updated;
    int rec_no = -1;
};

std::function<TFrameSource *(QObject *parent)> TfrmCodeScanner::FrameSourceFactory;

namespace {

// The camera needs a moment to settle its exposure and focus; earlier frames
// would mostly be blurred guesses.
constexpr qint64 kFirstScanMs = 501;

// The camera, or the still picture file named by VELMO_SCANNER_IMAGE on a
// machine without one. Chosen here so that the frame sources need not know
// each other.
TFrameSource *DefaultFrameSource(QObject *parent)
{
    const QString still = qEnvironmentVariable("VELMO_SCANNER_IMAGE");
    if (!still.isEmpty())
        return new TStillSource(still, parent);
    return new TCameraSource(parent);
}

} // namespace

TfrmCodeScanner::TfrmCodeScanner(QWidget *owner)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmCodeScanner>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    RectangleTop = ui->RectangleTop;
    LabelHeader = ui->LabelHeader;
    RectangleAdd = ui->RectangleAdd;
    LabelBranchName = ui->LabelBranchName;
    editKind = ui->editKind;
    EditName = ui->EditName;
    btnOk = ui->btnOk;
    ScanImage = ui->ScanImage;
    CameraComponent = FrameSourceFactory ? FrameSourceFactory(this) : DefaultFrameSource(this);
    CameraComponent->setObjectName(QStringLiteral("CameraComponent"));

    connect(CameraComponent, &TFrameSource::frameReady, this,
            &TfrmCodeScanner::CameraComponentSampleBufferReady);
    connect(EditName, &QLineEdit::textChanged, this, &TfrmCodeScanner::EditNameChange);
    // The default button of the panel: Enter in the name saves.
    connect(EditName, &QLineEdit::returnPressed, btnOk, &QPushButton::click);
    connect(editKind, &QComboBox::currentIndexChanged, this, &TfrmCodeScanner::editKindChange);
    connect(btnOk, &QPushButton::clicked, this, &TfrmCodeScanner::btnOkClick);
    connect(ScanImage, &TScanImage::clicked, this, &TfrmCodeScanner::ScanImageClick);
    FormCreate();
}

TfrmCodeScanner::~TfrmCodeScanner() = default;

TfrmCodeScanner *TfrmCodeScanner::Open(TfrmStart *owner)
{
    auto *scanner = new TfrmCodeScanner(owner);
    scanner->show();
    return scanner;
}

void TfrmCodeScanner::FormCreate()
{
    LastUpdate = QDateTime::currentDateTime();
    RectangleAdd->hide();
    _rec_no = -2;
    _email.clear();
    lock = false;
    if (frmStart) {
        auth_id = frmStart->auth_id;
        auth_pid = frmStart->auth_pid;
    }
    if (!CameraComponent->isAvailable())
        ScanImage->SetMessage(QStringLiteral("Камера не найдена"));
}

void TfrmCodeScanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmCodeScanner::FormShow()
{
    if (frmStart)
        frmStart->MakeDll_libzbar();
    if (editKind->count() == 0 && frmConnect) {
        // Filling an empty combo would select its first entry; the user picks.
        const QSignalBlocker quiet(editKind);
        for (const auto &kind : frmConnect->ListOfKind)
            editKind->addItem(kind->title, kind->id);
        editKind->setCurrentIndex(-1);
    }
    static bool handlerInstalled = false;
    if (!handlerInstalled) {
        handlerInstalled = true;
        connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                &TfrmCodeScanner::AppEventHandler);
        connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                [] { AppEventHandler(Qt::ApplicationSuspended); });
    }
    SetCameraActive(true);
}

void TfrmCodeScanner::AppEventHandler(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *scanner = qobject_cast<TfrmCodeScanner *>(window))
            scanner->SetCameraActive(false);
    }
}

void TfrmCodeScanner::SetCameraActive(bool active)
{
    CameraComponent->setActive(active);
}

// ------------------------------------------------------------------ frames

void TfrmCodeScanner::CameraComponentSampleBufferReady(const QImage &frame)
{
    ScanImage->SetBitmap(frame);
    if (lock)
        return;
    if (CameraComponent->isActive() &&
        LastUpdate.msecsTo(QDateTime::currentDateTime()) >= kFirstScanMs)
        ScanFrame();
}

void TfrmCodeScanner::ScanFrame()
{
    lock = true;
    // Decoded on a worker, from the frame as it is now: the preview goes on
    // showing new frames meanwhile.
    const QImage picture = ScanImage->Bitmap;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        watcher->deleteLater();
        ScanFinished(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([picture] { return TCodeReader::Read(picture); }));
}

void TfrmCodeScanner::ScanFinished(const QString &code)
{
    lock = false;
    if (!code.isEmpty())
        NewScancode(code);
}

// ------------------------------------------------------------------ lookup

void TfrmCodeScanner::NewScancode(const QString &ScanCode)
{
    if (ScanCode == _scancode)
        return;
    _scancode = ScanCode;
    RectangleAdd->hide();
    LabelHeader->setText(ScanCode);
    if (!frmStart)
        return;
    const int uid = frmStart->auth_id;
    const QString pid = frmStart->auth_pid;
    const int branch = frmStart->branch_id;
    ServerCall::start(
        this,
        [uid, pid, ScanCode](TaskQuery &task) {
            db::Query &query = task.query;
            query.setSQL(QStringLiteral("CALL scancode_search(:uid,:pid,:search)"));
            task.bindLogin(uid, pid);
            query.bindString(QStringLiteral("search"), ScanCode);
            query.open();
            std::optional<ScanRow> found;
            if (query.recordCount() > 0) {
                query.first();
                ScanRow row;
                row.title = query.fieldByName(QStringLiteral("title")).asString();
                row.info1 = query.fieldByName(QStringLiteral("info1")).asString();
                row.info2 = query.fieldByName(QStringLiteral("info2")).asString();
                row.email = query.fieldByName(QStringLiteral("email")).asString();
                row.kind = query.fieldByName(QStringLiteral("kind")).asInteger();
                row.branch = query.fieldByName(QStringLiteral("branch")).asInteger();
                row.updated = query.fieldByName(QStringLiteral("updated")).asDateTime();
                row.rec_no = query.fieldByName(QStringLiteral("rec_no")).asInteger();
                found = row;
            }
            return found;
        },
        [ScanCode, branch](TfrmCodeScanner &self, CallOutcome<std::optional<ScanRow>> outcome) {
            if (!outcome.ok())
                self.ShowLookupFailed(ScanCode, outcome.error);
            else if (*outcome.value)
                self.ShowFound(**outcome.value, ScanCode);
            else
                self.ShowNew(ScanCode, branch);
        });
}

void TfrmCodeScanner::ShowFound(const ScanRow &row, const QString &code)
{
    RectangleAdd->show();
    _title = row.title;
    _info1 = row.info1;
    _info2 = row.info2;
    _email = row.email;
    _kind_no = row.kind;
    _branch_id = row.branch;
    _updated = row.updated;
    _rec_no = row.rec_no;
    btnOk->setText(QStringLiteral("Сохранить"));
    EditName->setText(_title);
    EditName->selectAll();
    EditName->setFocus();
    LabelHeader->setText(code + QStringLiteral(" (найден)"));
    btnOk->setEnabled(MaySave());
    SelectKind();
    LabelBranchName->setText(frmStart->getBranchName(_branch_id));
}

void TfrmCodeScanner::ShowNew(const QString &code, int branch)
{
    RectangleAdd->show();
    _title = code;
    _info1.clear();
    _info2 = code;
    _email.clear();
    _updated = QDateTime::currentDateTime();
    _rec_no = -1;
    _branch_id = branch;
    btnOk->setText(QStringLiteral("Добавить"));
    EditName->setText(code);
    EditName->selectAll();
    EditName->setFocus();
    LabelHeader->setText(code + QStringLiteral(" (новый)"));
    btnOk->setEnabled(MaySave());
    LabelBranchName->setText(frmStart->getBranchName(_branch_id));
}

void TfrmCodeScanner::ShowLookupFailed(const QString &code, const QString &message)
{
    LabelHeader->setText(code + QStringLiteral(" (Ошибка. ") + message + u')');
}

void TfrmCodeScanner::SelectKind()
{
    for (int i = 0; i < editKind->count(); ++i) {
        if (editKind->itemData(i).toInt() == _kind_no)
            editKind->setCurrentIndex(i);
    }
}

void TfrmCodeScanner::editKindChange()
{
    if (editKind->currentIndex() >= 0)
        _kind_no = editKind->currentData().toInt();
}

void TfrmCodeScanner::EditNameChange()
{
    btnOk->setEnabled(MaySave());
}

bool TfrmCodeScanner::MaySave()
{
    // Adding and editing items is the administrators' right; the server refuses
    // it to anyone else.
    return frmStart && frmStart->auth_isadmin;
}

void TfrmCodeScanner::ScanImageClick()
{
    LabelHeader->setFocus();
    if (!CameraComponent->isActive())
        SetCameraActive(true);
}

// ------------------------------------------------------------------ save

void TfrmCodeScanner::btnOkClick()
{
    if (editKind->currentIndex() < 0) {
        ShowMessage(QStringLiteral("Не указан тип"), this);
        return;
    }
    btnOk->setEnabled(false);
    _title = EditName->text().trimmed();
    if (_title.isEmpty())
        return;
    const int kind = editKind->currentData().toInt();
    // list_add is made for whoever is logged in to the main window now; the
    // texts are written with the login this window was opened with.
    const ItemSave::Login mainLogin{frmStart->auth_id, frmStart->auth_pid};
    const ItemSave::Login ownLogin{auth_id, auth_pid};
    const ItemSave::NewItem item{kind, _branch_id, 0};
    const ItemSave::Texts texts{_title, _info1, _info2, _email};
    // How far the save went, read also when it failed half-way.
    auto saved = std::make_shared<ItemSave>(
        QStringLiteral("CALL list_edit(:uid,:pid,:recno,:title,:info1,:info2,:email)"));
    saved->recno = _rec_no;
    ServerCall::start(
        this,
        [=](TaskQuery &task) { return saved->addThenEdit(task, mainLogin, ownLogin, item, texts); },
        [saved, begunAs = _rec_no, code = _scancode](TfrmCodeScanner &self,
                                                     CallOutcome<QString> outcome) {
            if (saved->added(begunAs))
                self.ItemAdded(code, saved->recno);
            if (outcome.ok() && outcome.value->isEmpty())
                self.ShowSaved();
            else
                self.ShowSaveFailed(outcome.ok() ? *outcome.value : outcome.error);
        });
}

void TfrmCodeScanner::ItemAdded(const QString &code, int recno)
{
    // A label read meanwhile shows another item.
    if (code != _scancode)
        return;
    // The panel now shows a stored item: a retry writes its texts instead of
    // adding it a second time.
    _rec_no = recno;
    btnOk->setText(QStringLiteral("Сохранить"));
}

void TfrmCodeScanner::ShowSaved()
{
    RectangleAdd->hide();
    // The same label read again is looked up again, and now found.
    _scancode.clear();
    btnOk->setEnabled(MaySave());
}

void TfrmCodeScanner::ShowSaveFailed(const QString &message)
{
    // The panel keeps what the user typed, to try again. The box does not wait
    // for its answer, so the save's worker is not held while it is open.
    btnOk->setEnabled(MaySave());
    OpenMessage(QStringLiteral("Ошибка. ") + message, this);
}

// ------------------------------------------------------------------ close

void TfrmCodeScanner::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmCodeScanner::FormClose()
{
    SetCameraActive(false);
    QCoreApplication::processEvents();
    // Items may have been added or renamed here: the main list is rebuilt.
    if (frmStart)
        frmStart->Refresh(false);
}
