#include "platform/ui/CameraReaderView.h"

#include <QCamera>
#include <QChildEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Lives in the decoder thread; decodes whatever the view hands over, one frame after the other.
class CameraDecodeWorker final : public QObject
{
public:
    CameraDecodeWorker() = default;
};

namespace {

zbar::ImageScanner &threadScanner()
{
    // One scanner per thread: zbar scanners are not shared between threads.
    thread_local zbar::ImageScanner scanner = [] {
        zbar::ImageScanner s;
        s.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
        // zbar would read 8-bit QR data as Latin-1 and garble UTF-8 text; take the bytes as they are.
        s.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
        return s;
    }();
    return scanner;
}

// Codes carry UTF-8 nearly always; Chinese PC software also writes GB18030.
QString textFromSymbolData(const std::string &data)
{
    const QByteArray bytes(data.data(), qsizetype(data.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    if (gb.isValid()) {
        text = gb(bytes);
        if (!gb.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace

CameraReaderView::CameraReaderView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("CameraDecoder"));
    m_worker = new CameraDecodeWorker;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
    setupCamera();
}

CameraReaderView::~CameraReaderView()
{
    if (m_camera)
        m_camera->stop();
    // The decoder must be gone before the view is: it posts its results to the view.
    m_thread->quit();
    m_thread->wait();
}

void CameraReaderView::setupCamera()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (!inputs.isEmpty()) {
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_session = new QMediaCaptureSession(this);
        m_sink = new QVideoSink(this);
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraReaderView::onVideoFrame);
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
            qWarning("camera: %s", qPrintable(text));
        });
        return;
    }
    m_noCamera = new QLabel(QStringLiteral("未检测到摄像头"), this);
    m_noCamera->setObjectName(QStringLiteral("noCameraLabel"));
    m_noCamera->setAlignment(Qt::AlignCenter);
    m_noCamera->setWordWrap(true);
    m_noCamera->setStyleSheet(QStringLiteral("color: rgb(235, 238, 242); background: transparent;"));
    QFont f = m_noCamera->font();
    f.setPixelSize(15);
    f.setBold(true);
    m_noCamera->setFont(f);
    m_pictureButton = new QPushButton(QStringLiteral("从图片读取二维码…"), this);
    m_pictureButton->setObjectName(QStringLiteral("readPictureButton"));
    m_pictureButton->setCursor(Qt::PointingHandCursor);
    m_pictureButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgb(20, 125, 209); border: none; border-radius: 6px; padding: 6px 12px; }"
        "QPushButton:pressed { background: rgb(14, 96, 163); }"));
    connect(m_pictureButton, &QPushButton::clicked, this, &CameraReaderView::choosePicture);
    layoutNoCamera();
}

void CameraReaderView::start()
{
    ++m_generation;
    m_running = true;
    m_outlines.clear();
    if (m_camera)
        m_camera->start();
    update();
}

void CameraReaderView::stop()
{
    ++m_generation;
    m_running = false;
    if (m_camera)
        m_camera->stop();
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
    if (m_camera) {
        const auto torch = static_cast<QCamera::TorchMode>(std::clamp(mode, 0, 2));
        if (m_camera->isTorchModeSupported(torch))
            m_camera->setTorchMode(torch);
    }
}

void CameraReaderView::setScanCrop(const QRectF &crop)
{
    // Normalised: keep it within the picture.
    m_scanCrop = crop.normalized().intersected(QRectF(0, 0, 1, 1));
    layoutNoCamera();
    update();
}

void CameraReaderView::injectFrame(const QImage &frame)
{
    if (!m_running || frame.isNull())
        return;
    m_lastFrame = frame;
    hideNoCamera();
    update();
    submit(frame, true);
}

bool CameraReaderView::readPictureFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    // A picture is read whole: the user chose it, the crop belongs to the live picture.
    QList<QPolygonF> outlines;
    const QStringList texts = decodeImage(image, image.rect(), &outlines);
    if (texts.isEmpty()) {
        if (m_noCamera)
            m_noCamera->setText(QStringLiteral("未检测到摄像头\n图片中没有找到二维码"));
        return true;
    }
    if (m_noCamera)
        m_noCamera->setText(QStringLiteral("未检测到摄像头"));
    if (m_delegate)
        m_delegate->readerViewDidReadSymbols(this, texts, image);
    emit readerViewDidReadSymbols(texts);
    return true;
}

void CameraReaderView::choosePicture()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择二维码图片"), dir,
                                                      QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (path.isEmpty())
        return;
    if (!readPictureFile(path) && m_noCamera)
        m_noCamera->setText(QStringLiteral("未检测到摄像头\n无法读取这张图片"));
}

void CameraReaderView::onVideoFrame(const QVideoFrame &frame)
{
    if (!m_running || !frame.isValid())
        return;
    m_lastFrame = frame.toImage();
    hideNoCamera();
    update();
    submit(m_lastFrame, false);
}

void CameraReaderView::submit(const QImage &frame, bool force)
{
    // Live frames are dropped while the decoder is busy; injected ones always queue up.
    if (m_busy && !force)
        return;
    m_busy = true;
    const QRect rect = frameRectForCrop(m_scanCrop, frame.size(), size());
    const quint64 generation = m_generation;
    QPointer<CameraReaderView> self(this);
    QMetaObject::invokeMethod(m_worker, [self, generation, frame, rect] {
        QList<QPolygonF> outlines;
        const QStringList texts = decodeImage(frame, rect, &outlines);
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
    m_busy = false;
    if (generation != m_generation || !m_running || texts.isEmpty())
        return;
    if (m_tracksSymbols) {
        m_outlines = outlines;
        update();
    }
    if (m_delegate)
        m_delegate->readerViewDidReadSymbols(this, texts, image);
    emit readerViewDidReadSymbols(texts);
}

QRectF CameraReaderView::displayRect(const QSize &frameSize) const
{
    if (frameSize.isEmpty() || size().isEmpty())
        return QRectF(QPointF(0, 0), QSizeF(frameSize));
    const double scale = std::max(double(width()) / frameSize.width(), double(height()) / frameSize.height());
    const QSizeF shown(frameSize.width() * scale, frameSize.height() * scale);
    return QRectF(QPointF((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0), shown);
}

QRect CameraReaderView::frameRectForCrop(const QRectF &crop, const QSize &frameSize, const QSize &viewSize)
{
    if (frameSize.isEmpty())
        return QRect();
    const QSize view = viewSize.isEmpty() ? frameSize : viewSize;
    // Camera orientation back to view orientation.
    const QRectF inView((1.0 - crop.y() - crop.height()) * view.width(), crop.x() * view.height(),
                        crop.height() * view.width(), crop.width() * view.height());
    // The frame fills the view, centred, cut at the longer sides (as it is drawn).
    const double scale = std::max(double(view.width()) / frameSize.width(), double(view.height()) / frameSize.height());
    const QPointF origin((view.width() - frameSize.width() * scale) / 2.0, (view.height() - frameSize.height() * scale) / 2.0);
    const QRectF inFrame((inView.x() - origin.x()) / scale, (inView.y() - origin.y()) / scale, inView.width() / scale,
                         inView.height() / scale);
    // Edges to the nearest pixel: the quotients carry rounding noise.
    const int left = int(std::lround(inFrame.left()));
    const int top = int(std::lround(inFrame.top()));
    const QRect px(left, top, int(std::lround(inFrame.right())) - left, int(std::lround(inFrame.bottom())) - top);
    return px.intersected(QRect(QPoint(0, 0), frameSize));
}

QStringList CameraReaderView::decodeImage(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines)
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return {};
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // zbar wants the Y800 plane without row padding.
    const int w = area.width();
    const int h = area.height();
    std::vector<unsigned char> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *src = grey.constScanLine(area.top() + y) + area.left();
        std::copy(src, src + w, plane.begin() + std::ptrdiff_t(y) * w);
    }
    zbar::Image zimage(unsigned(w), unsigned(h), "Y800", plane.data(), plane.size());
    zbar::ImageScanner &scanner = threadScanner();
    QStringList texts;
    if (scanner.scan(zimage) <= 0)
        return texts;
    for (zbar::Image::SymbolIterator s = zimage.symbol_begin(); s != zimage.symbol_end(); ++s) {
        texts << textFromSymbolData(s->get_data());
        if (outlines) {
            QPolygonF poly;
            for (int i = 0; i < s->get_location_size(); ++i)
                poly << QPointF(area.left() + s->get_location_x(unsigned(i)), area.top() + s->get_location_y(unsigned(i)));
            outlines->append(poly);
        }
    }
    return texts;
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
        m_pictureButton->hide();
    }
}

void CameraReaderView::layoutNoCamera()
{
    if (!m_noCamera || m_noCamera->isHidden())
        return;
    // In the middle of the crop as it lies on screen, above the overlays put on the reader.
    const QRect crop = frameRectForCrop(m_scanCrop, size(), size());
    const QRect area = crop.isEmpty() ? rect() : crop;
    const int buttonH = 34;
    const int labelH = 48;
    const int top = area.center().y() - (labelH + 10 + buttonH) / 2;
    m_noCamera->setGeometry(area.left() + 8, top, area.width() - 16, labelH);
    const int bw = std::min(area.width() - 16, std::max(150, m_pictureButton->sizeHint().width()));
    m_pictureButton->setGeometry(area.center().x() - bw / 2, top + labelH + 10, bw, buttonH);
    m_noCamera->raise();
    m_pictureButton->raise();
}

bool CameraReaderView::event(QEvent *e)
{
    if (e->type() == QEvent::ChildAdded && m_noCamera) {
        // Overlays added later must not cover the way to pick a picture.
        QMetaObject::invokeMethod(this, &CameraReaderView::layoutNoCamera, Qt::QueuedConnection);
    }
    return QWidget::event(e);
}
