/*
 * Runs the camera screen that reads a code: it lays a frame, a moving scan line, texts and two
 * buttons over the reader's picture and sorts what the reader delivers. viewDidLoad must come
 * before the appear and disappear calls, since it creates the widgets and the timer they use.
 * Appearing starts the camera and the line together. A read stops both, then either closes the
 * screen after telling the delegate or shows the text and waits for the rescan button, which runs
 * the appear step again. The device kind, fixed at construction, picks the reader and the layout
 * numbers throughout.
 */
#include "scan/ui/ScanView.h"
#include "platform/ui/Style.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

#include "platform/core/DeviceInfo.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "scan/ScannedText.h"
#include "scan/ui/ScanDelegate.h"
#include "support/ui/Animations.h"
#include "ui_ScanView.h"
#include "ui_ScanView_IPad.h"

namespace {

using Style::rgb;

} // namespace

// Exactly one of the two forms is built, so the other form's pointer stays null for the life of
// the screen.
ScanView::ScanView(QWidget *parent)
    : ViewController(parent)
    , m_tablet(DeviceInfo::isTablet())
{
    if (m_tablet) {
        m_tabletUi = std::make_unique<Ui::ScanView_IPad>();
        m_tabletUi->setupUi(this);
    } else {
        m_phoneUi = std::make_unique<Ui::ScanView>();
        m_phoneUi->setupUi(this);
    }
    setObjectName(QStringLiteral("ScanView"));
    // Comes after setupUi, which may apply the size stored in the form.
    resize(DeviceInfo::mainScreenBounds());
}

// Defined here because the unique_ptr members need the complete Ui types, which the header only
// forward-declares.
ScanView::~ScanView() = default;

// Null on a tablet, as readerView_IPad() is on a phone; deviceReader() picks the one that exists.
CameraReaderView *ScanView::readerView() const
{
    return m_phoneUi ? m_phoneUi->readerView : nullptr;
}

CameraReaderView *ScanView::readerView_IPad() const
{
    return m_tabletUi ? m_tabletUi->readerView_IPad : nullptr;
}

CameraReaderView *ScanView::deviceReader() const
{
    return m_tablet ? readerView_IPad() : readerView();
}

QRect ScanView::scanLineStartFrame() const
{
    return m_tablet ? QRect(207, 96, 355, 40) : QRect(47, 90, 226, 40);
}

void ScanView::viewDidLoad()
{
    ViewController::viewDidLoad();
    const int W = width();
    CameraReaderView *reader = deviceReader();
    reader->setReaderDelegate(this);
    reader->setGeometry(rect());

    // The overlay widgets are created without a parent; Qt owns them only once the setParent calls
    // further down have run.
    m_readerFrame = new ImageView(m_tablet ? QStringLiteral("scanframe_ipad") : QStringLiteral("scanframe_iphone"));
    m_readerFrame->setObjectName(QStringLiteral("readerFrame"));
    // QMargins order: left, top, right, bottom.
    QMargins caps = m_tablet ? QMargins(0, 472, 0, 482) : QMargins(0, 330, 0, 340);
    // The caps are made for the tallest screen. Where they do not fit, the plain bottom cap gives
    // way so the top cap, which holds the window over the scan crop, keeps its size and place.
    if (caps.top() + caps.bottom() >= height())
        caps.setBottom(std::max(0, height() - caps.top() - 1));
    // On a phone 568 high, 330 + 340 does not fit, so the bottom cap becomes 568 - 330 - 1 = 237
    // and one row is left to stretch. A tablet 1024 high keeps 472 and 482.
    m_readerFrame->setCapInsets(caps);
    m_readerFrame->setGeometry(rect());

    m_scanLine = new ImageView(QStringLiteral("scanline_iphone"));
    m_scanLine->setObjectName(QStringLiteral("scanLine"));
    m_scanLine->setCapInsets(QMargins(6, 0, 10, 0));
    m_scanLine->setGeometry(scanLineStartFrame());

    const QColor hintColor = rgb(0.482, 0.475, 0.467);
    m_readerHint = new QLabel(QStringLiteral("将二维码放入框内，即可自动扫描"));
    m_readerHint->setObjectName(QStringLiteral("readerHint"));
    m_readerHint->setGeometry(m_tablet ? QRect(0, 610, W, 30) : QRect(0, 340, W, 18));
    m_readerHint->setFont(Style::boldSystemFont(m_tablet ? 22 : 15));
    m_readerHint->setAlignment(Qt::AlignCenter);
    m_readerHint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(hintColor.name()));

    const QColor resultColor = rgb(0.176, 0.545, 0.863);
    m_scanResult = new QLabel(QStringLiteral("我的二维码"));
    m_scanResult->setObjectName(QStringLiteral("scanResult"));
    m_scanResult->setGeometry(m_tablet ? QRect(0, 680, W, 18) : QRect(0, 370, W, 18));
    m_scanResult->setFont(Style::boldSystemFont(m_tablet ? 22 : 16));
    m_scanResult->setAlignment(Qt::AlignCenter);
    m_scanResult->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(resultColor.name()));

    const QColor buttonTitle = rgb(0.655, 0.655, 0.651);
    auto makeButton = [&](const QString &name, const QString &title, const QRect &frame) {
        auto *b = new ImageButton(title);
        b->setObjectName(name);
        b->setGeometry(frame);
        b->setTitleFont(Style::boldSystemFont(m_tablet ? 22 : 18));
        b->setBackgroundImage(QStringLiteral("scanbutton_background"), QMargins(6, 6, 26, 36));
        b->setTitleColor(buttonTitle);
        return b;
    };
    m_reScan = makeButton(QStringLiteral("reScan"), QStringLiteral("重新扫描"),
        m_tablet ? QRect(200, 820, 160, 50) : QRect(45, 410, 100, 38));
    m_cancleScan = makeButton(QStringLiteral("cancleScan"), QStringLiteral("取消"),
        m_tablet ? QRect(400, 820, 200, 50) : QRect(165, 410, 100, 38));
    connect(m_reScan, &QPushButton::clicked, this, &ScanView::rescanButtonClicked);
    connect(m_cancleScan, &QPushButton::clicked, this, &ScanView::cancleScanButtonClicked);

    // The overlay takes the touches over the picture; its children in this order.
    m_readerFrame->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // setParent hides a widget, so each needs its own show(). Later children are stacked above
    // earlier ones.
    for (QWidget *w : { static_cast<QWidget *>(m_scanLine), static_cast<QWidget *>(m_readerHint),
             static_cast<QWidget *>(m_scanResult), static_cast<QWidget *>(m_reScan),
             static_cast<QWidget *>(m_cancleScan) }) {
        w->setParent(m_readerFrame);
        w->show();
    }
    m_readerFrame->setParent(reader);
    m_readerFrame->show();

    m_scanLineTimer = new QTimer(this);
    m_scanLineTimer->setInterval(1000);
    connect(m_scanLineTimer, &QTimer::timeout, this, &ScanView::scanLineAnimation);

    // The loop above has just shown the line; this hides it until the screen appears. It needs
    // both the line and the timer to exist.
    stopScanLineAnimation();
    initScan();
}

void ScanView::initScan()
{
    CameraReaderView *reader = deviceReader();
    reader->setTracksSymbols(false);
    reader->setTorchMode(0);
    const QSize screen = DeviceInfo::mainScreenBounds();
    const QRectF r = m_tablet ? QRectF(200, 100, 360, 360) : QRectF(47, 80, 226, 226);
    // The crop is worked out against the main screen, the size the constructor gives the view, and
    // resizeEvent does not recompute it.
    reader->setScanCrop(getScanCrop(r, QRectF(0, 0, screen.width(), screen.height())));
}

// Swaps the axes: the crop's x comes from the distance to the top, its y from the distance to the
// right edge. For (47, 80, 226, 226) in 320 x 568 it gives x = 80/568 = 0.141, y = 1 - 273/320 =
// 0.147, width 226/568 = 0.398 and height 226/320 = 0.706. Empty bounds give the whole picture,
// which avoids a division by zero.
QRectF ScanView::getScanCrop(const QRectF &rect, const QRectF &readerViewBounds)
{
    const double W = readerViewBounds.width();
    const double H = readerViewBounds.height();
    if (W <= 0 || H <= 0)
        return QRectF(0, 0, 1, 1);
    return QRectF(rect.y() / H, 1.0 - (rect.x() + rect.width()) / W, rect.height() / H, rect.width() / W);
}

void ScanView::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The camera picture and the frame around it are dark: the status bar is drawn light on them.
    if (auto *w = qobject_cast<AppWindow *>(window())) {
        // Remembered so that the request is withdrawn from the window that received it; the
        // QPointer turns null if that window is destroyed first.
        m_statusBarWindow = w;
        w->requestStatusBarStyle(this, AppWindow::StatusBarStyle::LightContent);
    }
}

void ScanView::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (m_statusBarWindow)
        m_statusBarWindow->withdrawStatusBarStyle(this);
}

void ScanView::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Replaces any text left by an earlier read, also on a rescan.
    m_scanResult->setText(QStringLiteral("我的二维码"));
    deviceReader()->start();
    startScanLineAnimation();
}

void ScanView::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    deviceReader()->stop();
    stopScanLineAnimation();
}

void ScanView::rescanButtonClicked()
{
    viewDidAppear(true);
}

void ScanView::cancleScanButtonClicked()
{
    closeScreen();
}

bool ScanView::backRequested()
{
    // False leaves the back request unhandled when the button is not built yet, hidden or
    // disabled.
    if (!m_cancleScan || !m_cancleScan->isVisible() || !m_cancleScan->isEnabled())
        return false;
    m_cancleScan->click();
    return true;
}

void ScanView::closeScreen()
{
    // A presented screen is dismissed through its presenter; without one the call goes to the
    // screen itself.
    if (ViewController *presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

// Only the first text counts. kindOf tests for "Token" before the address, so a web address
// containing "Token" goes to didScanToken. The screen closes for both kinds even without a
// delegate. The delegate must not delete the screen during its call, because members are still
// used afterwards.
void ScanView::readerViewDidReadSymbols(CameraReaderView *, const QStringList &texts, const QImage &)
{
    const QString text = texts.isEmpty() ? QString() : texts.first();
    bool close = false;
    const ScannedText::Kind kind = ScannedText::kindOf(text);
    if (kind == ScannedText::Kind::Token) {
        if (m_delegate)
            m_delegate->didScanToken(text);
        close = true;
    } else if (kind == ScannedText::Kind::Url) {
        if (m_delegate)
            m_delegate->didScanUrl(text);
        close = true;
    } else {
        m_scanResult->setText(text);
    }
    deviceReader()->stop();
    stopScanLineAnimation();
    if (close)
        closeScreen();
}

void ScanView::startScanLineAnimation()
{
    m_scanLineTimer->start();
    // Fire at once, then every second.
    QTimer::singleShot(0, this, [this] {
        // A stop may come before this queued call runs; the check keeps the line from reappearing
        // then.
        if (m_scanLineTimer->isActive())
            scanLineAnimation();
    });
}

// Leaves m_sweeping alone: a sweep under way goes on hidden, and its end callback clears the flag.
// Ticks after a quick restart are dropped until then.
void ScanView::stopScanLineAnimation()
{
    m_scanLine->hide();
    m_scanLineTimer->stop();
}

void ScanView::scanLineAnimation()
{
    // A tick that falls due while a sweep runs is dropped.
    if (m_sweeping)
        return;
    m_sweeping = true;
    m_scanLine->show();
    // The sweep goes on while the event loop runs; its end puts the line back for the next tick.
    // The move belongs to the line, which this screen owns: it never ends after the screen.
    Animations::moveDown(m_scanLine, 1.5, false, m_tablet ? 326 : 186, [this] {
        m_scanLine->hide();
        m_scanLine->setGeometry(scanLineStartFrame());
        m_sweeping = false;
    });
}

void ScanView::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    if (CameraReaderView *reader = deviceReader())
        reader->setGeometry(rect());
    // Null until viewDidLoad has run. The labels and buttons keep the frames they were given
    // there.
    if (m_readerFrame)
        m_readerFrame->setGeometry(rect());
}
