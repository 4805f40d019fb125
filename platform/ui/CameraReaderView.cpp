#include "platform/ui/CameraReaderView.h"

#include <QChildEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>

#include "platform/camera/CameraBackend.h"
#include "platform/core/PluginLoader.h"
#include "platform/ui/AppWindow.h"

#include <algorithm>
#include <cmath>

// Lives in the decoder thread; decodes whatever the view hands over, one frame after the other.
class CameraDecodeWorker final : public QObject
{
public:
    // Holds no state: it gives the posted decode calls an object whose thread they run in.
    CameraDecodeWorker() = default;
};

// The plugin's camera and what it reports back to the view.
struct CameraReaderView::Camera final : CameraHost {
    explicit Camera(CameraReaderView *v)
        : view(v)
    { }
    void cameraDidCaptureFrame(const QImage &frame) override { view->onCameraFrame(frame); }
    // A failure is only logged. The reader stays running and the last frame stays on view.
    void cameraDidFail(const QString &message) override { qWarning("camera: %s", qPrintable(message)); }

    // Not owned. The view owns this object and destroys it first thing in its destructor, so the
    // pointer stays valid for its whole life.
    CameraReaderView *view;
    std::unique_ptr<CameraSource> source;
};

namespace {

// Also serves as the first line when a picture fails to give a code: the reason is then appended
// as a second line.
const QString kNoCamera = QStringLiteral("未检测到摄像头");
const QString kNoDecoder = QStringLiteral("扫码组件未安装\n无法读取二维码");

} // namespace

CameraReaderView::CameraReaderView(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent() fills the whole area before anything else, so Qt needn't clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraReaderView::~CameraReaderView()
{
    // The camera goes first so that no further frame can arrive and be submitted while the thread
    // is shutting down.
    m_camera.reset();
    // The decoder must be gone before the view is: it posts its results to the view.
    if (m_thread) {
        m_thread->quit();
        // Blocks until a decode in progress has returned.
        m_thread->wait();
    }
}

// The plugin is looked up once per process and the outcome is kept, failure included: later calls
// return the same pointer and the same error text. On success the error text is empty.
CameraPlugin *CameraReaderView::cameraPlugin(QString *error)
{
    static QString s_error;
    static CameraPlugin *const plugin = [] {
        QString why;
        auto *found = qobject_cast<CameraPlugin *>(PluginLoader::instance(QStringLiteral("kelvara_camera"), &why));
        if (!found) {
            // An empty reason means the loader reported nothing, so a text of our own says that
            // the plugin has the wrong type.
            s_error = why.isEmpty() ? QStringLiteral("kelvara_camera is not a camera plugin.") : why;
            qWarning("camera: no camera plugin, codes cannot be read: %s", qPrintable(s_error));
        }
        return found;
    }();
    if (error)
        *error = s_error;
    return plugin;
}

void CameraReaderView::setupCamera()
{
    if (m_cameraLookedFor)
        return;
    // Set before the search, so a failed one isn't repeated on every start().
    m_cameraLookedFor = true;
    m_plugin = cameraPlugin();
    if (!m_plugin) {
        showNote(kNoDecoder, false);
        return;
    }
    if (m_plugin->hasCamera()) {
        auto camera = std::make_unique<Camera>(this);
        // The camera gets its host at creation, so the Camera object has to exist first. Moving
        // the unique_ptr afterwards leaves its address unchanged.
        camera->source.reset(m_plugin->createCamera(camera.get()));
        if (camera->source) {
            // Applies a mode that was chosen before there was a camera to receive it.
            camera->source->setTorchMode(m_torchMode);
            m_camera = std::move(camera);
            return;
        }
    }
    // Reached when the plugin reports no camera and also when it fails to create one.
    showNote(kNoCamera, true);
}

// The label and the button are created on first need and reused after that; later calls change
// only the text.
void CameraReaderView::showNote(const QString &text, bool offerPicture)
{
    if (!m_noCamera) {
        m_noCamera = new QLabel(this);
        m_noCamera->setObjectName(QStringLiteral("noCameraLabel"));
        m_noCamera->setAlignment(Qt::AlignCenter);
        m_noCamera->setWordWrap(true);
        m_noCamera->setStyleSheet(QStringLiteral("color: rgb(235, 238, 242); background: transparent;"));
        QFont f = m_noCamera->font();
        f.setPixelSize(15);
        f.setBold(true);
        m_noCamera->setFont(f);
        // layoutNoCamera() passes over a hidden label, and a new child counts as hidden until it
        // is shown.
        m_noCamera->show();
    }
    m_noCamera->setText(text);
    if (offerPicture && !m_pictureButton) {
        m_pictureButton = new QPushButton(QStringLiteral("从图片读取二维码…"), this);
        m_pictureButton->setObjectName(QStringLiteral("readPictureButton"));
        m_pictureButton->setCursor(Qt::PointingHandCursor);
        m_pictureButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(20, 125, 209); "
                                                      "border: none; border-radius: 6px; padding: 6px 12px; }"
                                                      "QPushButton:pressed { background: rgb(14, 96, 163); }"));
        connect(m_pictureButton, &QPushButton::clicked, this, &CameraReaderView::choosePicture);
        m_pictureButton->show();
    }
    layoutNoCamera();
}

bool CameraReaderView::hasCamera() const
{
    // Looking for the camera once is part of the reader's set-up, not a change of its state.
    const_cast<CameraReaderView *>(this)->setupCamera();
    return m_camera != nullptr;
}

void CameraReaderView::start()
{
    // Makes results still under way from an earlier run worthless. A frame submitted in generation
    // 3 comes back after a stop (4) and a start (5) and is dropped, although the reader is running
    // again.
    ++m_generation;
    // Must be set before the source starts, because frames that arrive while it is false are
    // thrown away.
    m_running = true;
    m_outlines.clear();
    setupCamera();
    if (m_camera)
        m_camera->source->start();
    update();
}

void CameraReaderView::stop()
{
    ++m_generation;
    // Cleared before the source is stopped, so a late frame is refused. The last picture stays on
    // view.
    m_running = false;
    if (m_camera)
        m_camera->source->stop();
    update();
}

void CameraReaderView::setTracksSymbols(bool tracks)
{
    m_tracksSymbols = tracks;
    if (!tracks)
        m_outlines.clear();
    update();
}

void CameraReaderView::setTorchMode(int mode)
{
    m_torchMode = mode;
    if (m_camera)
        m_camera->source->setTorchMode(mode);
}

void CameraReaderView::setScanCrop(const QRectF &crop)
{
    // Normalised: keep it within the picture.
    m_scanCrop = crop.normalized().intersected(QRectF(0, 0, 1, 1));
    layoutNoCamera();
    update();
}

// Takes the same way as a live frame, but is queued even when the decoder is busy. Before start()
// and for a null image it does nothing.
void CameraReaderView::injectFrame(const QImage &frame)
{
    if (!m_running || frame.isNull())
        return;
    m_lastFrame = frame;
    // Without a decoder the note saying so stays.
    if (m_plugin)
        hideNoCamera();
    update();
    submit(frame, true);
}

// Returns false when the file can't be read as an image or there is no decoder. A readable picture
// without a code still returns true, with the note telling the user. The decoding blocks the
// calling thread.
bool CameraReaderView::readPictureFile(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in a photo, which would otherwise be read as the sensor saw
    // it.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    if (!cameraPlugin()) {
        if (m_noCamera)
            m_noCamera->setText(kNoDecoder);
        return false;
    }
    // A picture is read whole: the user chose it, the crop belongs to the live picture.
    QList<QPolygonF> outlines;
    const QStringList texts = decodeImage(image, image.rect(), &outlines);
    if (texts.isEmpty()) {
        if (m_noCamera)
            m_noCamera->setText(kNoCamera + QStringLiteral("\n图片中没有找到二维码"));
        return true;
    }
    if (m_noCamera)
        m_noCamera->setText(kNoCamera);
    if (m_delegate)
        m_delegate->readerViewDidReadSymbols(this, texts, image);
    emit readerViewDidReadSymbols(texts);
    return true;
}

QString CameraReaderView::offeredPictureEnv()
{
    return QStringLiteral("KELVARA_QR_PICTURE");
}

void CameraReaderView::choosePicture()
{
    if (m_pictureDialog) {
        m_pictureDialog->raise();
        return;
    }
    // Qt's own dialog, laid over the whole window like a phone's picture picker: a desktop dialog
    // opens beside the phone-sized window at a desktop size. Its texts are Qt's, translated.
    QWidget *top = window();
    auto *dialog = new QFileDialog(top, QStringLiteral("选择二维码图片"));
    dialog->setWindowFlags(Qt::Widget);
    dialog->setObjectName(QStringLiteral("pictureDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
    // The file-type box shows "图片" only: with its patterns it is cut off on a phone's width.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setViewMode(QFileDialog::List);
    // The places list beside the files leaves no room on a phone.
    if (auto *sidebar = dialog->findChild<QWidget *>(QStringLiteral("sidebar")))
        sidebar->hide();
    const QFileInfo offered(qEnvironmentVariable(qPrintable(offeredPictureEnv())));
    if (!offered.filePath().isEmpty() && offered.isFile()) {
        dialog->setDirectory(offered.absolutePath());
        dialog->selectFile(offered.absoluteFilePath());
    } else {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        dialog->setDirectory(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    }
    // Below the status bar (20 points), which stays over everything, with dark text over the light
    // dialog while it is open; opaque over the camera screen.
    auto *appWindow = qobject_cast<AppWindow *>(top);
    const int statusBar = appWindow && !appWindow->isStatusBarHidden() ? 20 : 0;
    if (appWindow)
        appWindow->requestStatusBarStyle(dialog, AppWindow::StatusBarStyle::Default);
    dialog->setGeometry((appWindow ? appWindow->frameRect() : top->rect()).adjusted(0, statusBar, 0, 0));
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, QColor(242, 242, 247));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
    // The screen's own status bar comes back first: reading a code may close the screen.
    QPointer<AppWindow> styled(appWindow);
    connect(dialog, &QDialog::finished, this, [this, dialog, styled](int result) {
        if (styled)
            styled->withdrawStatusBarStyle(dialog);
        const QString path = dialog->selectedFiles().value(0);
        if (result != QDialog::Accepted || path.isEmpty())
            return;
        if (!readPictureFile(path) && m_noCamera)
            m_noCamera->setText(kNoCamera + QStringLiteral("\n无法读取这张图片"));
    });
    m_pictureDialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->setFocus();
}

void CameraReaderView::onCameraFrame(const QImage &frame)
{
    if (!m_running || frame.isNull())
        return;
    m_lastFrame = frame;
    hideNoCamera();
    update();
    submit(m_lastFrame, false);
}

// Hands one frame to the decoder thread, which is created with the first frame. The crop rectangle
// and the generation are fixed here, on the view's side, so the decoder never reads the view's own
// fields.
void CameraReaderView::submit(const QImage &frame, bool force)
{
    if (!m_plugin)
        return;
    // Live frames are dropped while the decoder is busy; injected ones always queue up.
    if (m_busy && !force)
        return;
    if (!m_thread) {
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("CameraDecoder"));
        // Has no parent, since Qt refuses to move an object with a parent to another thread. The
        // finished signal disposes of it.
        m_worker = new CameraDecodeWorker;
        m_worker->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start(QThread::LowPriority);
    }
    m_busy = true;
    const QRect rect = frameRectForCrop(m_scanCrop, frame.size(), size());
    const quint64 generation = m_generation;
    QPointer<CameraReaderView> self(this);
    CameraPlugin *plugin = m_plugin;
    // Everything is captured by value; copies of a QImage share their pixels, so this is cheap. A
    // picture file may be decoded on the view's thread at the same moment, so the plugin's
    // decode() has to bear two calls at once.
    QMetaObject::invokeMethod(m_worker, [self, generation, frame, rect, plugin] {
        QList<QPolygonF> outlines;
        const QStringList texts = plugin->decode(frame, rect, &outlines);
        // Posted to the view's thread; dropped if the view has gone meanwhile.
        QMetaObject::invokeMethod(self.data(), [self, generation, texts, outlines, frame, rect] {
            if (self)
                self->onDecoded(generation, texts, outlines, frame, rect);
        });
    });
}

void CameraReaderView::onDecoded(quint64 generation, const QStringList &texts, const QList<QPolygonF> &outlines,
    const QImage &image, const QRect &rect)
{
    Q_UNUSED(rect);
    // Cleared before the checks, for stale and empty results too; otherwise live frames would be
    // held back for good.
    m_busy = false;
    if (generation != m_generation || !m_running || texts.isEmpty())
        return;
    if (m_tracksSymbols) {
        // Outlines stay until the next successful decode, the next start() or the end of tracking,
        // because an empty result has already returned above.
        m_outlines = outlines;
        update();
    }
    if (m_delegate)
        m_delegate->readerViewDidReadSymbols(this, texts, image);
    emit readerViewDidReadSymbols(texts);
}

// Scales the frame until it covers the view and centres it, so the excess is cut off. A 640 by 480
// frame in a 320 by 480 view has scale 1 and starts at x -160.
QRectF CameraReaderView::displayRect(const QSize &frameSize) const
{
    if (frameSize.isEmpty() || size().isEmpty())
        return QRectF(QPointF(0, 0), QSizeF(frameSize));
    const double scale = std::max(double(width()) / frameSize.width(), double(height()) / frameSize.height());
    const QSizeF shown(frameSize.width() * scale, frameSize.height() * scale);
    return QRectF(QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0), shown);
}

// The crop is given in camera orientation: its x runs down the view and its y from right to left.
// For x 0.1, y 0.2, width 0.4, height 0.6 in a 320 by 480 view this gives 64, 48 with size 192 by
// 192. In a 640 by 480 frame, whose origin is at -160, that becomes 224, 48 with the same size.
QRect CameraReaderView::frameRectForCrop(const QRectF &crop, const QSize &frameSize, const QSize &viewSize)
{
    if (frameSize.isEmpty())
        return QRect();
    // A view without a size yet is treated as if it were as large as the frame.
    const QSize view = viewSize.isEmpty() ? frameSize : viewSize;
    // Camera orientation back to view orientation.
    const QRectF inView((1.0 - crop.y() - crop.height()) * view.width(), crop.x() * view.height(),
        crop.height() * view.width(), crop.width() * view.height());
    // The frame fills the view, centred, cut at the longer sides (as it is drawn).
    const double scale = std::max(double(view.width()) / frameSize.width(), double(view.height()) / frameSize.height());
    const QPointF origin(
        (view.width() - frameSize.width() * scale) / 2.0, (view.height() - frameSize.height() * scale) / 2.0);
    const QRectF inFrame((inView.x() - origin.x()) / scale, (inView.y() - origin.y()) / scale, inView.width() / scale,
        inView.height() / scale);
    // Edges to the nearest pixel: the quotients carry rounding noise.
    const int left = int(std::lround(inFrame.left()));
    const int top = int(std::lround(inFrame.top()));
    // The width comes from the rounded edges: 10.4 to 20.6 becomes 10 to 21, so 11 pixels, where
    // rounding the width itself would give 10.
    const QRect px(left, top, int(std::lround(inFrame.right())) - left, int(std::lround(inFrame.bottom())) - top);
    return px.intersected(QRect(QPoint(0, 0), frameSize));
}

// An empty list means either no code or no decoder; callers that must tell them apart ask
// cameraPlugin() first.
QStringList CameraReaderView::decodeImage(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines)
{
    CameraPlugin *plugin = cameraPlugin();
    return plugin ? plugin->decode(image, rect, outlines) : QStringList();
}

void CameraReaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(22, 26, 31));
    if (!m_lastFrame.isNull()) {
        const QRectF shown = displayRect(m_lastFrame.size());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(shown, m_lastFrame);
        if (m_tracksSymbols && !m_outlines.isEmpty()) {
            // One factor serves both axes because displayRect() keeps the proportions. Outline
            // points are in pixels of the whole frame: with the picture at x -160 and scale 1, the
            // point 200, 50 is drawn at 40, 50.
            const double scale = shown.width() / m_lastFrame.width();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(76, 217, 100), 3));
            for (const QPolygonF &poly : std::as_const(m_outlines)) {
                QPolygonF mapped;
                for (const QPointF &pt : poly)
                    mapped << shown.topLeft() + pt * scale;
                p.drawPolygon(mapped);
            }
        }
    }
}

void CameraReaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutNoCamera();
}

void CameraReaderView::hideNoCamera()
{
    // A picture is coming in: the note about the missing camera no longer applies.
    if (m_noCamera && !m_noCamera->isHidden()) {
        m_noCamera->hide();
        if (m_pictureButton)
            m_pictureButton->hide();
    }
}

void CameraReaderView::layoutNoCamera()
{
    if (!m_noCamera || m_noCamera->isHidden())
        return;
    // In the middle of the crop as it lies on screen, above the overlays put on the reader.
    const QRect crop = frameRectForCrop(m_scanCrop, size(), size());
    // With the view's own size given as the frame size the scale is 1 and the origin 0, so the
    // crop is already in view coordinates. An empty crop falls back to the whole view.
    const QRect area = crop.isEmpty() ? rect() : crop;
    const int buttonH = m_pictureButton ? 34 : 0;
    const int gap = m_pictureButton ? 10 : 0;
    const int labelH = 48;
    // Label, gap and button make a block of 48 + 10 + 34 = 92, which starts 46 above the centre;
    // the label alone starts 24 above it.
    const int top = area.center().y() - (labelH + gap + buttonH) / 2;
    m_noCamera->setGeometry(area.left() + 8, top, area.width() - 16, labelH);
    m_noCamera->raise();
    if (m_pictureButton) {
        // At least 150 wide, or more if the text needs it, but never beyond the margins: an area
        // of 120 leaves 104.
        const int bw = std::min(area.width() - 16, std::max(150, m_pictureButton->sizeHint().width()));
        m_pictureButton->setGeometry(area.center().x() - bw / 2, top + labelH + 10, bw, buttonH);
        m_pictureButton->raise();
    }
}

// The call is queued because the new child is still under construction when this event arrives.
// Raising adds no child, so it can't trigger itself again.
bool CameraReaderView::event(QEvent *e)
{
    if (e->type() == QEvent::ChildAdded && m_noCamera) {
        // Overlays added later must not cover the way to pick a picture.
        QMetaObject::invokeMethod(this, &CameraReaderView::layoutNoCamera, Qt::QueuedConnection);
    }
    return QWidget::event(e);
}
