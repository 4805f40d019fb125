#include "companion/ui/RootView.h"
#include "platform/ui/Style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "companion/global_Datas.h"
#include "companion/ui/TextLabel.h"
#include "link/WifiManager.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/NetInterfaces.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Images.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopTipView.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/UrlOpener.h"
#include "scan/ui/ScanView.h"
#include "support/Addition.h"
#include "support/Wrapper.h"
#include "support/global_Functions.h"
#include "support/ui/MainColor.h"

namespace {

using Style::grey;
using Style::rgb;
using Style::systemFont;

const char *const kWifiAlert = "对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI";
const QEvent::Type kLoadBannerEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kWriteTipsCountEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kFirstPollEvent = QEvent::Type(QEvent::registerEventType());
const char *const kTipText = "连接成功，您的设备已可以上网，您可以通过右滑或点击这里找到断开连接功能。";

void setBackground(QWidget *w, const QColor &c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &frame, const QFont &font,
                  const QColor &color, const QColor &background)
{
    auto *l = new TextLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(frame);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    setBackground(l, background);
    return l;
}

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return b > std::numeric_limits<quint64>::max() - a ? std::numeric_limits<quint64>::max() : a + b;
}

// The companion reports signed counts; a negative one would wrap the unsigned counters.
quint64 countOf(qint64 octs)
{
    return octs < 0 ? 0 : quint64(octs);
}

bool isSchemeOneOf(const QUrl &url, std::initializer_list<const char *> schemes)
{
    const QString scheme = url.scheme().toLower();
    for (const char *s : schemes) {
        if (scheme == QLatin1String(s))
            return true;
    }
    return false;
}

// The keyword input: a stretchable image behind plain text, as the phone toolkit's text field.
class SearchField final : public QLineEdit
{
public:
    explicit SearchField(QWidget *parent)
        : QLineEdit(parent)
    {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // While it is empty and idle the field always looks the same; laying out its placeholder
        // again on every repaint (each switch to connected shows it) cost more than the rest of the
        // search bar. That look is kept as a picture, made from the field's own drawing.
        if (!m_rendering && showsIdleLook()) {
            QPainter p(this);
            const double ratio = Images::paintRatio(p);
            if (!m_idlePicture.isNull() && m_idlePicture.devicePixelRatio() == ratio && m_idleState == idleState()) {
                p.drawPixmap(QPoint(0, 0), m_idlePicture);
                return;
            }
            p.end();
            m_pictureRatio = ratio;
            if (!m_pictureScheduled) {
                // Made from outside a paint event, right after this one.
                m_pictureScheduled = true;
                QTimer::singleShot(0, this, [this] { makeIdlePicture(); });
            }
        }
        {
            QPainter p(this);
            p.fillRect(rect(), Qt::white);
            Images::drawStretchable(p, rect(), QStringLiteral("search_input"), QMargins(4, 0, 4, 0));
        }
        QLineEdit::paintEvent(event);
    }

    void changeEvent(QEvent *event) override
    {
        if (Style::changesDrawing(event->type()))
            m_idlePicture = QPixmap();
        QLineEdit::changeEvent(event);
    }

private:
    bool showsIdleLook() const { return text().isEmpty() && !hasFocus() && isEnabled(); }

    // Everything besides the change events that the idle look is drawn from.
    QString idleState() const
    {
        const QMargins m = textMargins();
        return placeholderText() + QLatin1Char('\n') + QString::number(width()) + QLatin1Char('x')
            + QString::number(height()) + QLatin1Char(',') + QString::number(int(alignment())) + QLatin1Char(',')
            + QString::number(m.left()) + QLatin1Char(',') + QString::number(m.top()) + QLatin1Char(',')
            + QString::number(m.right()) + QLatin1Char(',') + QString::number(m.bottom())
            + (isClearButtonEnabled() ? QLatin1String(",c") : QLatin1String());
    }

    void makeIdlePicture()
    {
        m_pictureScheduled = false;
        if (!showsIdleLook() || size().isEmpty() || !(m_pictureRatio > 0))
            return;
        QPixmap picture(size() * m_pictureRatio);
        picture.setDevicePixelRatio(m_pictureRatio);
        picture.fill(Qt::transparent);
        m_rendering = true;
        render(&picture, QPoint(), QRegion(rect()), QWidget::RenderFlags());
        m_rendering = false;
        m_idlePicture = picture;
        m_idleState = idleState();
    }

    QPixmap m_idlePicture;
    QString m_idleState;
    double m_pictureRatio = 0;
    bool m_rendering = false;
    bool m_pictureScheduled = false;
};

// The connected panel draws its two column separators itself: half a point wide on phones.
class ConnectedPanel final : public QWidget
{
public:
    ConnectedPanel(bool tablet, QWidget *parent)
        : QWidget(parent)
        , m_tablet(tablet)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), grey(0.941));
        const double w = m_tablet ? 1.0 : 0.5;
        const double W = width();
        p.fillRect(QRectF(W / 3.0, 0, w, height()), grey(0.855));
        p.fillRect(QRectF(2.0 * W / 3.0, 0, w, height()), grey(0.855));
    }

private:
    bool m_tablet;
};

} // namespace

RootView::RootView(QWidget *parent)
    : ViewController(parent)
{
    setObjectName(QStringLiteral("RootView"));
    resize(DeviceInfo::mainScreenBounds());
}

RootView::~RootView()
{
    writePendingTipsCount();
    if (m_zmClient)
        m_zmClient->setDelegate(nullptr);
    if (m_adBanner)
        m_adBanner->setDelegate(nullptr);
    qApp->removeEventFilter(this);
}

ScanView *RootView::qrcodeScanner() const
{
    return m_qrcodeScanner;
}

void RootView::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_DeviceID = Addition::MD5(global_Functions::uniqueVendor()).toUpper();
    m_WifiInfo = new WifiManager(this);
    const quint16 deviceType = DeviceInfo::isTablet() ? 1 : 2;
    m_zmClient = new ZemiroClient(DeviceInfo::deviceName(), m_DeviceID, deviceType, this);
    m_zmClient->setDelegate(this);

    m_updateOctsTimer = new QTimer(this);
    m_updateOctsTimer->setInterval(1000);
    connect(m_updateOctsTimer, &QTimer::timeout, this, &RootView::updateOcts);
    stopUpdateOcts();

    m_gToken.clear();
    m_gConnected = false;
    readStoredTotal();

    buildScreen();
    stopStateAnimation();
    switchConnected(false);
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &RootView::writePendingTipsCount);
}

void RootView::buildScreen()
{
    setTitle(QStringLiteral("Zemiro WIFI 伴侣"));
    const int W = width();
    const int H = height();
    const bool tablet = DeviceInfo::isTablet();
    const bool sys7 = DeviceInfo::systemVersionNumber() >= 7.0;
    const bool fourInch = DeviceInfo::isFourInchPhone();
    const QString X = tablet ? QStringLiteral("ipad") : QStringLiteral("iphone");

    // The tip lies under the content view until a connect brings it to the front.
    m_tips = new PopTipView(QString::fromUtf8(kTipText), this);
    m_tips->setObjectName(QStringLiteral("tips"));
    m_tips->setBackgroundColor(Qt::black);
    m_tips->setTextColor(Qt::white);
    m_tips->setHighlightedTextColor(rgb(0.114, 0.365, 0.592));
    m_tips->setTextFont(systemFont(13));
    m_tips->setButtonTitleFont(systemFont(14, true));
    m_tips->addButton(QCoreApplication::translate("RootView", "我知道了"));
    m_tips->hide();

    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->setGeometry(rect());
    setBackground(m_contentView, grey(0.941));

    buildSearchBar(W, sys7);

    QRect statusFrame;
    if (tablet)
        statusFrame = QRect(161, sys7 ? 170 : 106, 446, 446);
    else if (fourInch)
        statusFrame = QRect((W - 174) / 2, sys7 ? 130 : 65, 174, 174);
    else
        statusFrame = QRect((W - 174) / 2, sys7 ? 110 : 45, 174, 174);
    m_statusImage = new ImageView(QStringLiteral("status_disconnect_") + X, m_contentView);
    m_statusImage->setObjectName(QStringLiteral("statusImage"));
    m_statusImage->setGeometry(statusFrame);
    // Both pictures lie on the plain content background and nothing else: drawn opaque, a state
    // or frame switch repaints the one picture on top and nothing beneath it.
    m_statusImage->setOpaqueBackground(grey(0.941));
    m_animateArray = {QStringLiteral("status_disconnect_") + X, QStringLiteral("status_animate_%1_1").arg(X),
                      QStringLiteral("status_animate_%1_2").arg(X), QStringLiteral("status_animate_%1_3").arg(X),
                      QStringLiteral("status_animate_%1_4").arg(X)};
    m_animateImage = new ImageView(m_contentView);
    m_animateImage->setObjectName(QStringLiteral("animateImage"));
    m_animateImage->setGeometry(statusFrame);
    m_animateImage->setOpaqueBackground(grey(0.941));
    m_animateImage->setAnimationImages(m_animateArray);
    m_animateImage->setAnimationDuration(1.0);
    m_animateImage->setAnimationRepeatCount(0);

    // Disconnected panel.
    int y = 0;
    if (tablet)
        y = sys7 ? 722 : 654;
    else if (fourInch)
        y = sys7 ? 412 : 344;
    else
        y = sys7 ? 372 : 304;
    m_controllerDisconnect = new QWidget(m_contentView);
    m_controllerDisconnect->setObjectName(QStringLiteral("controllerDisconnect"));
    m_controllerDisconnect->setGeometry(0, y, W, 108);
    setBackground(m_controllerDisconnect, grey(0.941));
    auto makeButton = [&](const QString &name, const QString &title, const QRect &frame) {
        auto *b = new ImageButton(title, m_controllerDisconnect);
        b->setObjectName(name);
        b->setGeometry(frame);
        b->setBackgroundImage(QStringLiteral("button_background"), QMargins(8, 8, 8, 8));
        b->setTitleColor(Qt::white);
        b->setTitleFont(systemFont(tablet ? 22 : 16, true));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_connectButton = makeButton(QStringLiteral("connectButton"), QStringLiteral("连接"),
                                 tablet ? QRect(122, 0, 240, 55) : QRect(20, 0, 124, 35));
    m_scanButton = makeButton(QStringLiteral("scanButton"), QStringLiteral("扫一扫"),
                              tablet ? QRect(408, 0, 240, 55) : QRect(176, 0, 124, 35));
    connect(m_connectButton, &QPushButton::clicked, this, &RootView::connectButtonClicked);
    connect(m_scanButton, &QPushButton::clicked, this, &RootView::scanButtonClicked);
    QRect hintFrame = tablet ? QRect(122, 80, 700, 110) : (fourInch ? QRect(20, 60, 280, 60) : QRect(20, 40, 280, 60));
    m_disconnectHint = makeLabel(m_controllerDisconnect, QStringLiteral("disconnectHint"),
                                 QStringLiteral("提示：\n 1、连接前请先在PC端设置RAROza热点并接入 \n 2、接入热点后也可使用扫一扫功能进行连接"),
                                 hintFrame, systemFont(tablet ? 20 : 13), rgb(0.396, 0.38, 0.38), grey(0.941));
    m_disconnectHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_disconnectHint->setWordWrap(true);
    // The hint reaches below the panel's 108 points; the phone toolkit draws it there anyway, Qt
    // would cut it off, so the panel (plain background) grows to hold it.
    m_controllerDisconnect->resize(W, std::max(108, hintFrame.bottom() + 1));

    buildConnectedPanel(W, tablet, sys7, fourInch);

    m_adBanner = new WebView(m_contentView);
    m_adBanner->setObjectName(QStringLiteral("adBanner"));
    m_adBanner->setGeometry(tablet ? QRect(0, H - 168, W, 168) : QRect(0, H - 84, W, 84));
    m_adBanner->setDelegate(this);
    m_adBanner->hide();
}

void RootView::buildSearchBar(int W, bool sys7)
{
    m_searchView = new QWidget(m_contentView);
    m_searchView->setObjectName(QStringLiteral("searchView"));
    m_searchView->setGeometry(0, sys7 ? 64 : 0, W, 37);
    setBackground(m_searchView, grey(0.969));

    // Bottom to top: button, input, logo, separator.
    const int inputWidth = W - 102;
    m_searchButton = new ImageButton(m_searchView);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setGeometry(68 + inputWidth, 7, 24, 24);
    m_searchButton->setBackgroundImage(QStringLiteral("search_button"));
    m_searchButton->setCursor(Qt::PointingHandCursor);
    connect(m_searchButton, &QPushButton::clicked, this, &RootView::searchButtonClicked);

    m_searchInput = new SearchField(m_searchView);
    m_searchInput->setObjectName(QStringLiteral("searchInput"));
    m_searchInput->setGeometry(68, 7, inputWidth, 24);
    m_searchInput->setFont(systemFont(13));
    m_searchInput->setTextMargins(5, sys7 ? 0 : 4, 0, 0);
    m_searchInput->setPlaceholderText(QStringLiteral("请输入关键字进行搜索..."));
    m_searchInput->setClearButtonEnabled(true);
    m_searchInput->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_searchInput->setProperty("returnKeyType", QStringLiteral("search"));
    connect(m_searchInput, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_searchInput); });

    m_searchLogo = new ImageView(QStringLiteral("search_logo"), m_searchView);
    m_searchLogo->setObjectName(QStringLiteral("searchLogo"));
    m_searchLogo->setGeometry(8, 8, 58, 21);

    // Half a point is below one logical pixel: the line is one point high, its image drawn thin.
    m_separateLine = new ImageView(QStringLiteral("separateline"), m_searchView);
    m_separateLine->setObjectName(QStringLiteral("separateLine"));
    m_separateLine->setGeometry(0, 36, W, 1);
}

void RootView::buildConnectedPanel(int W, bool tablet, bool sys7, bool fourInch)
{
    int y = 0;
    int h = 60;
    if (tablet) {
        y = 700;
        h = 108;
    } else if (fourInch) {
        y = sys7 ? 402 : 334;
    } else {
        y = sys7 ? 320 : 252;
    }
    m_controllerConnected = new ConnectedPanel(tablet, m_contentView);
    m_controllerConnected->setObjectName(QStringLiteral("controllerConnected"));
    m_controllerConnected->setGeometry(0, y, W, h);

    const int colW = W / 3 - 1;
    const int xs[3] = {0, W / 3 + 1, 2 * W / 3 + 1};
    const QStringList captions = {QStringLiteral("上网时间"), QStringLiteral("本次节省"), QStringLiteral("共节省")};
    const QStringList captionNames = {QStringLiteral("captionConnectTime"), QStringLiteral("captionSaveFlow"),
                                      QStringLiteral("captionTotleSaveFlow")};
    const QFont captionFont = systemFont(tablet ? 25 : 17, true);
    const QFont valueFont = systemFont(tablet ? 20 : 15);
    const QColor valueColor = rgb(0.125, 0.494, 0.788);
    QLabel *values[3] = {};
    const QStringList valueNames = {QStringLiteral("valueConnectTime"), QStringLiteral("valueSaveFlow"),
                                    QStringLiteral("valueTotleSaveFlow")};
    const QStringList initial = {FormatTimeStr(0), FormatOctsStr(0), FormatOctsStr(m_gOcts)};
    for (int i = 0; i < 3; ++i) {
        makeLabel(m_controllerConnected, captionNames[i], captions[i], QRect(xs[i], 0, colW, tablet ? 40 : 20),
                  captionFont, Qt::black, grey(0.941));
        values[i] = makeLabel(m_controllerConnected, valueNames[i], initial[i],
                              QRect(xs[i], tablet ? 68 : 40, colW, tablet ? 40 : 20), valueFont, valueColor, grey(0.941));
    }
    m_valueConnectTime = values[0];
    m_valueSaveFlow = values[1];
    m_valueTotleSaveFlow = values[2];
}

void RootView::applyNavigationBar()
{
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    NavigationBar *bar = nav->navigationBar();
    if (bar != m_connectedBar) {
        // The bar's look is set once per bar; a state switch only changes the left button.
        if (m_connectedBar)
            disconnect(m_connectedBar, nullptr, this, nullptr);
        m_connectedBar = bar;
        connect(bar, &NavigationBar::leftButtonClicked, this, &RootView::navbarLeftButtonClick);
        bar->setTitle(title());
        bar->setTitleFont(systemFont(16, true));
        const QColor main = global_Functions::mainUIColor();
        if (DeviceInfo::systemVersionNumber() >= 7.0) {
            bar->setTintColor(main);
            bar->setTitleColor(main);
            bar->setTitleShadowColor(main);
            bar->setTitleShadowOffset(QPointF(0, 0));
        } else {
            bar->setTitleColor(main);
            bar->setTitleShadowColor(rgb(0.224, 0.278, 0.333));
            bar->setTitleShadowOffset(QPointF(0, 1));
            if (DeviceInfo::isTablet())
                bar->setBlackStyle(true);
        }
    }
    const QString image = m_gConnected ? QStringLiteral("navbtn_leftmenu") : QStringLiteral("zemiroback");
    if (bar->leftButtonImage() != image)
        bar->setLeftButtonImage(image);
}

void RootView::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    applyNavigationBar();
}

void RootView::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (!wifiReachable())
        showWifiAlert();
}

bool RootView::wifiReachable() const
{
    return NetInterfaces::isWifiReachable();
}

void RootView::showWifiAlert()
{
    // Every appearance asks again; one such alert on screen is enough.
    const QString message = QString::fromUtf8(kWifiAlert);
    for (AlertView *a : AlertView::visibleAlerts()) {
        if (a->message() == message)
            return;
    }
    showAlert(QStringLiteral("提示"), message, QStringLiteral("OK"));
}

AlertView *RootView::showAlert(const QString &title, const QString &message, const QString &cancelTitle,
                               const QString &otherTitle, std::function<void(int)> completion)
{
    auto *alert = new AlertView(title, message, cancelTitle, otherTitle);
    alert->setDismissOnTapOutside(false);
    if (completion)
        alert->setCompletion(std::move(completion));
    alert->show();
    return alert;
}

void RootView::initZmClientParams()
{
    m_WifiInfo->getWifiInformation();
    const QString overrideHost = AppConfig::instance().companionHost();
    m_zmClient->setHost(overrideHost.isEmpty() ? m_WifiInfo->wifiGateWay() : overrideHost);
    m_zmClient->setPort(quint16(AppConfig::instance().companionPort()));
    m_zmClient->setIp(m_WifiInfo->wifiIP());
}

void RootView::connectButtonClicked()
{
    if (!wifiReachable()) {
        showWifiAlert();
        return;
    }
    startStateAnimation();
    initZmClientParams();
    m_zmClient->link4Login();
}

void RootView::scanButtonClicked()
{
    if (!m_qrcodeScanner) {
        m_qrcodeScanner = new ScanView(this);
        m_qrcodeScanner->hide();
    }
    m_qrcodeScanner->setDelegate(this);
    presentViewController(m_qrcodeScanner, true);
}

void RootView::navbarLeftButtonClick()
{
    if (m_gConnected) {
        closeTip();
        if (SideMenuContainer *container = SideMenuContainer::containing(this))
            container->presentLeftMenuViewController();
    } else {
        dismissViewControllerAnimated(true);
    }
}

void RootView::didLinked4Login()
{
    m_zmClient->sendLoginRequest();
}

void RootView::didLinked4LoginWithToken()
{
    m_zmClient->sendLoginWithTokenRequest(m_gToken);
}

void RootView::didLinked4Logout()
{
    m_zmClient->sendLogoutRequest();
}

void RootView::didLinked4GetOcts()
{
    m_zmClient->sendGetOcts();
}

void RootView::didLogin(qint32 result)
{
    stopStateAnimation();
    switch (result) {
    case 1:
        switchConnected(true);
        break;
    case 2:
        showAlert(QStringLiteral("错误"), QStringLiteral("认证失败，请重试..."), QStringLiteral("OK"));
        break;
    case 3:
        showAlert(QStringLiteral("错误"), QStringLiteral("您的设备被限制访问..."), QStringLiteral("OK"));
        break;
    case 4:
        showAlert(QStringLiteral("错误"), QStringLiteral("未知错误，请重试..."), QStringLiteral("OK"));
        break;
    default:
        break;
    }
}

void RootView::didLogout()
{
    stopUpdateOcts();
    if (const std::optional<quint64> total = global_Datas::sharedData().addTotalOcts(m_unsavedOcts)) {
        m_gOcts = *total;
        m_unsavedOcts = 0;
        m_totalRead = true;
    }
    switchConnected(false);
}

void RootView::didOctsUpdate(qint64 upOcts, qint64 downOcts)
{
    const quint64 up = countOf(upOcts);
    const quint64 down = countOf(downOcts);
    ++m_linkTimes;
    m_gUpOcts = saturatingAdd(m_gUpOcts, up);
    m_gDownOcts = saturatingAdd(m_gDownOcts, down);
    m_gOcts = saturatingAdd(saturatingAdd(m_gOcts, up), down);
    m_unsavedOcts = saturatingAdd(saturatingAdd(m_unsavedOcts, up), down);
    m_valueConnectTime->setText(FormatTimeStr(m_linkTimes));
    m_valueSaveFlow->setText(FormatOctsStr(saturatingAdd(m_gUpOcts, m_gDownOcts)));
    m_valueTotleSaveFlow->setText(FormatOctsStr(m_gOcts));
}

void RootView::didTimeout(quint16 code)
{
    stopStateAnimation();
    switch (code) {
    case 1:
        showAlert(QStringLiteral("错误"), QStringLiteral("对不起，连接超时，请确认已连接到 Zemiro WIFI 再重试"),
                  QStringLiteral("OK"));
        break;
    case 2:
        showAlert(QStringLiteral("错误"), QStringLiteral("对不起，认证超时，请确认已连接到 Zemiro WIFI 再重试"),
                  QStringLiteral("OK"));
        break;
    case 5:
        switchConnected(false);
        break;
    default:
        break;
    }
}

void RootView::didScanToken(const QString &text)
{
    m_gToken = text;
    if (!wifiReachable()) {
        showWifiAlert();
        return;
    }
    startStateAnimation();
    initZmClientParams();
    m_zmClient->link4LoginWithToken();
}

void RootView::didScanUrl(const QString &text)
{
    const QUrl url(text);
    // Only web addresses are handed on; anything else from a code is shown, never opened.
    if (!url.isValid() || !isSchemeOneOf(url, {"http", "https"})) {
        showAlert(QStringLiteral("提示"), QStringLiteral("二维码内容: %1").arg(text), QStringLiteral("OK"));
        return;
    }
    if (m_gConnected) {
        showAlert(QStringLiteral("提示"), QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(text), QStringLiteral("打开"),
                  QStringLiteral("取消"), [url](int index) {
                      if (index == 0)
                          UrlOpener::openURL(url);
                  });
    } else {
        showAlert(QStringLiteral("提示"), QStringLiteral("发现网址二维码，但您还未连接，可能无法打开网址。"),
                  QStringLiteral("OK"), QString(), [url](int) { UrlOpener::openURL(url); });
    }
}

void RootView::didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo)
{
    Q_UNUSED(tag);
    Q_UNUSED(tagInfo);
    if (index == 1) {
        scanButtonClicked();
    } else if (index == 2) {
        if (m_gConnected) {
            QPointer<RootView> self(this);
            showAlert(QStringLiteral("提示"), QStringLiteral("您确定要断开 Zemiro WIFI 连接吗？断开后您的设备将不能上网"),
                      QStringLiteral("确定"), QStringLiteral("取消"), [self](int i) {
                          if (self && i == 0)
                              self->startDisconnect();
                      });
        } else {
            showAlert(QStringLiteral("错误"), QStringLiteral("Zemiro WIFI 未连接..."), QStringLiteral("OK"));
        }
    }
}

void RootView::startDisconnect()
{
    stopUpdateOcts();
    initZmClientParams();
    m_zmClient->link4Logout();
}

void RootView::switchConnected(bool connected)
{
    const QString X = DeviceInfo::isTablet() ? QStringLiteral("ipad") : QStringLiteral("iphone");
    m_gConnected = connected;
    if (connected) {
        m_searchView->show();
        m_statusImage->setImageName(QStringLiteral("status_connected_") + X);
        m_controllerConnected->show();
        m_adBanner->show();
        m_controllerDisconnect->hide();
        startUpdateOcts();
    } else {
        closeTip();
        m_searchView->hide();
        m_adBanner->hide();
        m_controllerConnected->hide();
        m_statusImage->setImageName(QStringLiteral("status_disconnect_") + X);
        m_controllerDisconnect->show();
    }
    applyNavigationBar();
    // show/hide and the new status image already mark what changed for repainting; redrawing the
    // whole screen (and the bars above it) on top of that was wasted.
    if (connected) {
        m_tips->raise();
        showFirstUseTip();
        // The banner loads right after the connected look is up, not in its way: posted behind
        // the window's repaint request (both low priority, in order), not as a call that runs first.
        QCoreApplication::postEvent(this, new QEvent(kLoadBannerEvent), Qt::LowEventPriority);
    }
}

void RootView::customEvent(QEvent *event)
{
    if (event->type() == kLoadBannerEvent) {
        if (m_gConnected)
            loadAD();
        return;
    }
    if (event->type() == kFirstPollEvent) {
        if (m_updateOctsTimer->isActive())
            updateOcts();
        return;
    }
    if (event->type() == kWriteTipsCountEvent) {
        writePendingTipsCount();
        return;
    }
    ViewController::customEvent(event);
}

void RootView::showFirstUseTip()
{
    bool read = true;
    const qint32 count = m_pendingTipsCount >= 0 ? m_pendingTipsCount : global_Datas::sharedData().readTipsCount(&read);
    // An unread count would be stored as 1: no tip then, and the stored count stays.
    if (!read || count > 5)
        return;
    QWidget *target = navigationController() ? static_cast<QWidget *>(navigationController()->navigationBar()) : nullptr;
    m_tips->presentPointingAtView(target, this, true, QPointF(28.0 - width() / 2.0, 0));
    hideTipsDelay(8.0);
    // The write syncs the statistics file, milliseconds that would hold back the connected look:
    // it follows the look's repaint in the same pass of the event loop, and is made at once should
    // the screen or the application end first.
    m_pendingTipsCount = count + 1;
    QCoreApplication::postEvent(this, new QEvent(kWriteTipsCountEvent), Qt::LowEventPriority);
}

void RootView::writePendingTipsCount()
{
    if (m_pendingTipsCount < 0)
        return;
    const qint32 count = m_pendingTipsCount;
    m_pendingTipsCount = -1;
    global_Datas::sharedData().updateTipsCount(count);
}

void RootView::closeTip()
{
    if (m_tips && m_tips->isPresented())
        m_tips->dismissAnimated(true);
}

void RootView::hideTipsDelay(double seconds)
{
    // A close still pending from an earlier tip must not close a later one early.
    const quint64 generation = ++m_tipGeneration;
    hideTipsBlock(
        [this, generation] {
            if (generation == m_tipGeneration)
                closeTip();
        },
        seconds);
}

void RootView::hideTipsBlock(std::function<void()> action, double seconds)
{
    QTimer::singleShot(int(seconds * 1000), this, std::move(action));
}

void RootView::startStateAnimation()
{
    m_animateImage->show();
    m_animateImage->raise();
    m_animateImage->startAnimating();
}

void RootView::stopStateAnimation()
{
    m_animateImage->stopAnimating();
    m_statusImage->raise();
    m_animateImage->hide();
}

// A total that could not be read (the file busy or refused) is read again at the next connect.
void RootView::readStoredTotal()
{
    if (m_totalRead)
        return;
    bool read = false;
    const quint64 stored = global_Datas::sharedData().readTotalOcts(&read);
    m_totalRead = read;
    m_gOcts = saturatingAdd(stored, m_unsavedOcts);
}

void RootView::startUpdateOcts()
{
    readStoredTotal();
    m_linkTimes = 0;
    m_gUpOcts = 0;
    m_gDownOcts = 0;
    m_valueConnectTime->setText(FormatTimeStr(0));
    m_valueSaveFlow->setText(FormatOctsStr(0));
    m_valueTotleSaveFlow->setText(FormatOctsStr(m_gOcts));
    m_updateOctsTimer->start();
    // The first tick at once, then every second; "at once" queued behind the repaint of what just
    // changed (both low priority, in order), so the connected look does not wait for a poll.
    QCoreApplication::postEvent(this, new QEvent(kFirstPollEvent), Qt::LowEventPriority);
}

void RootView::stopUpdateOcts()
{
    m_updateOctsTimer->stop();
    if (m_valueConnectTime) {
        m_valueConnectTime->setText(FormatTimeStr(0));
        m_valueSaveFlow->setText(FormatOctsStr(0));
        m_valueTotleSaveFlow->setText(FormatOctsStr(0));
    }
}

void RootView::updateOcts()
{
    m_zmClient->link4GetOcts();
}

QString RootView::FormatTimeStr(qint32 seconds)
{
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString RootView::FormatOctsStr(quint64 v)
{
    if (v >= (quint64(1) << 30))
        return QString::asprintf("%.2f GB", double(v) / double(quint64(1) << 30));
    if (v >= (quint64(1) << 20))
        return QString::asprintf("%.2f MB", double(v) / double(quint64(1) << 20));
    if (v >= 1024)
        return QString::asprintf("%0.2f KB", double(v) / 1024.0);
    return QString::asprintf("%llu B", static_cast<unsigned long long>(v));
}

bool RootView::textFieldShouldReturn(QLineEdit *textField)
{
    if (textField)
        textField->clearFocus();
    searchButtonClicked();
    return true;
}

QUrl RootView::searchUrl(const QString &keyword)
{
    const QString text = QStringLiteral("http://%1/s?wd=%2&ch=4&tn=%3")
                             .arg(AppConfig::instance().searchHost(), keyword, AppConfig::instance().searchPartner());
    // Escape only what may not stand in a URL; reserved characters keep their meaning.
    const QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:/?#[]@~"));
    return QUrl::fromEncoded(escaped, QUrl::StrictMode);
}

void RootView::searchButtonClicked()
{
    const QString keyword = m_searchInput->text();
    if (Wrapper::isEmpty(keyword))
        return;
    m_searchInput->clearFocus();
    const QUrl url = searchUrl(keyword);
    if (url.isValid())
        UrlOpener::openURL(url);
}

void RootView::loadAD()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(AppConfig::instance().bannerHost());
    url.setPath(QStringLiteral("/"));
    url.setQuery(DeviceInfo::isTablet() ? QStringLiteral("appId=ipad") : QStringLiteral("appId=iphone"));
    m_adBanner->loadRequest(url);
}

bool RootView::shouldStartLoadWithRequest(WebView *webView, const QUrl &url, NavigationType navigationType)
{
    Q_UNUSED(webView);
    if (navigationType == NavigationType::LinkClicked && isSchemeOneOf(url, {"http", "https", "mailto"})) {
        // The system takes tapped links; what it cannot open loads in place.
        if (UrlOpener::canOpenURL(url) && UrlOpener::openURL(url))
            return false;
    }
    return true;
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    // Any touch on the screen closes the tip (the touch itself goes on).
    if (event->type() == QEvent::MouseButtonPress && m_tips && m_tips->isPresented()) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w != m_tips && !m_tips->isAncestorOf(w) && (w == this || isAncestorOf(w)))
            closeTip();
    }
    return ViewController::eventFilter(watched, event);
}
