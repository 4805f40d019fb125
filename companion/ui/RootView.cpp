#include "companion/ui/RootView.h"
#include "platform/ui/Style.h"
#include "ui_RootView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "companion/global_Datas.h"
#include "companion/ui/ConnectedPanel.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"
#include "platform/core/DeviceInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopTipView.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/UrlOpener.h"
#include "scan/ui/ScanView.h"
#include "support/Wrapper.h"
#include "support/ui/global_Functions.h"

namespace {

using Style::grey;
using Style::rgb;
using Style::systemFont;

const char *const kWifiAlert
    = "对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI";
const char *const kLinkLostAlert = "与 Zemiro WIFI 的连接已断开，本次节省的流量已保存。是否重新连接？";
const char *const kLinkLostUnsavedAlert = "与 Zemiro WIFI 的连接已断开，本次节省的流量未能保存。是否重新连接？";
const char *const kTipText = "连接成功，您的设备已可以上网，您可以通过右滑或点击这里找到断开连接功能。";

// A plain child widget does not paint its own background unless autoFillBackground is set; the
// palette's Window colour alone would have no effect. The palette is copied, changed in one role
// and set back, so the other colours stay.
void setBackground(QWidget *w, const QColor &c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// QLabel draws its text in the WindowText role. The label gets a filled background too, so it
// covers whatever its parent paints beneath it; layoutForDevice keeps the label frames off the
// separator lines for that reason.
void styleLabel(QLabel *l, const QFont &font, const QColor &color, const QColor &background)
{
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    setBackground(l, background);
}

// The URL's scheme is lowered before the comparison, so the names in the list must be lower case.
// A URL without a scheme gives an empty string and matches none of the listed names.
bool isSchemeOneOf(const QUrl &url, std::initializer_list<const char *> schemes)
{
    const QString scheme = url.scheme().toLower();
    for (const char *s : schemes) {
        if (scheme == QLatin1String(s))
            return true;
    }
    return false;
}

} // namespace

RootView::RootView(QWidget *parent)
    : ViewController(parent)
{
    setObjectName(QStringLiteral("RootView"));
    resize(DeviceInfo::mainScreenBounds());
}

RootView::~RootView()
{
    if (m_ui)
        m_ui->adBanner->setDelegate(nullptr);
}

ScanView *RootView::qrcodeScanner() const
{
    return m_qrcodeScanner;
}

ZemiroClient *RootView::zmClient() const
{
    return m_session ? m_session->zmClient() : nullptr;
}
WifiManager *RootView::WifiInfo() const
{
    return m_session ? m_session->WifiInfo() : nullptr;
}
QTimer *RootView::updateOctsTimer() const
{
    return m_session ? m_session->updateOctsTimer() : nullptr;
}
QString RootView::DeviceID() const
{
    return m_session ? m_session->DeviceID() : QString();
}
QString RootView::gToken() const
{
    return m_session ? m_session->gToken() : QString();
}
bool RootView::gConnected() const
{
    return m_session && m_session->gConnected();
}
qint32 RootView::linkTimes() const
{
    return m_session ? m_session->traffic().linkTimes() : 0;
}
quint64 RootView::gOcts() const
{
    return m_session ? m_session->traffic().totalOcts() : 0;
}
quint64 RootView::gUpOcts() const
{
    return m_session ? m_session->traffic().upOcts() : 0;
}
quint64 RootView::gDownOcts() const
{
    return m_session ? m_session->traffic().downOcts() : 0;
}

QWidget *RootView::contentView() const
{
    return m_ui ? m_ui->contentView : nullptr;
}
QWidget *RootView::searchView() const
{
    return m_ui ? m_ui->searchView : nullptr;
}
ImageView *RootView::searchLogo() const
{
    return m_ui ? m_ui->searchLogo : nullptr;
}
QLineEdit *RootView::searchInput() const
{
    return m_ui ? m_ui->searchInput : nullptr;
}
ImageButton *RootView::searchButton() const
{
    return m_ui ? m_ui->searchButton : nullptr;
}
ImageView *RootView::separateLine() const
{
    return m_ui ? m_ui->separateLine : nullptr;
}
ImageView *RootView::statusImage() const
{
    return m_ui ? m_ui->statusImage : nullptr;
}
ImageView *RootView::animateImage() const
{
    return m_ui ? m_ui->animateImage : nullptr;
}
QWidget *RootView::controllerDisconnect() const
{
    return m_ui ? m_ui->controllerDisconnect : nullptr;
}
QWidget *RootView::controllerConnected() const
{
    return m_ui ? m_ui->controllerConnected : nullptr;
}
ImageButton *RootView::connectButton() const
{
    return m_ui ? m_ui->connectButton : nullptr;
}
ImageButton *RootView::scanButton() const
{
    return m_ui ? m_ui->scanButton : nullptr;
}
QLabel *RootView::disconnectHint() const
{
    return m_ui ? m_ui->disconnectHint : nullptr;
}
QLabel *RootView::valueConnectTime() const
{
    return m_ui ? m_ui->valueConnectTime : nullptr;
}
QLabel *RootView::valueSaveFlow() const
{
    return m_ui ? m_ui->valueSaveFlow : nullptr;
}
QLabel *RootView::valueTotleSaveFlow() const
{
    return m_ui ? m_ui->valueTotleSaveFlow : nullptr;
}
WebView *RootView::adBanner() const
{
    return m_ui ? m_ui->adBanner : nullptr;
}

void RootView::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Identity, client, poll timer (paused) and the stored total.
    m_session = new CompanionSession(this);
    connect(m_session, &CompanionSession::loginFinished, this, &RootView::showLoginResult);
    connect(m_session, &CompanionSession::loggedOut, this, &RootView::showLoggedOut);
    connect(m_session, &CompanionSession::timedOut, this, &RootView::showTimeout);
    connect(m_session, &CompanionSession::linkLost, this, &RootView::showLinkLost);
    // Answered and missed polls alike move the connect time on.
    connect(m_session, &CompanionSession::trafficUpdated, this, &RootView::showTrafficTexts);

    buildScreen();
    stopStateAnimation();
    switchConnected(false);
}

void RootView::buildScreen()
{
    setTitle(QStringLiteral("Zemiro WIFI 伴侣"));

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

    // The form is drawn for the 4-inch phone; the screen keeps the size of the device's screen.
    const QSize screenSize = size();
    m_ui = std::make_unique<Ui::RootView>();
    m_ui->setupUi(this);
    resize(screenSize);
    layoutForDevice();

    const QColor panelGrey = grey(0.941);
    setBackground(m_ui->contentView, panelGrey);
    setBackground(m_ui->searchView, grey(0.969));
    setBackground(m_ui->controllerDisconnect, panelGrey);

    m_ui->searchButton->setBackgroundImage(QStringLiteral("search_button"));
    m_ui->searchButton->setCursor(Qt::PointingHandCursor);
    connect(m_ui->searchButton, &QPushButton::clicked, this, &RootView::searchButtonClicked);
    m_ui->searchInput->setFont(systemFont(13));
    m_ui->searchInput->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_ui->searchInput->setProperty("returnKeyType", QStringLiteral("search"));
    connect(m_ui->searchInput, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_ui->searchInput); });

    // Both pictures lie on the plain content background and nothing else: drawn opaque, a state
    // or frame switch repaints the one picture on top and nothing beneath it.
    m_ui->statusImage->setOpaqueBackground(panelGrey);
    m_ui->animateImage->setOpaqueBackground(panelGrey);
    m_ui->animateImage->setAnimationImages(m_animateArray);
    m_ui->animateImage->setAnimationDuration(1.0);
    m_ui->animateImage->setAnimationRepeatCount(0);

    const bool tablet = DeviceInfo::isTablet();
    for (ImageButton *b : { m_ui->connectButton, m_ui->scanButton }) {
        b->setBackgroundImage(QStringLiteral("button_background"), QMargins(8, 8, 8, 8));
        b->setTitleColor(Qt::white);
        b->setTitleFont(systemFont(tablet ? 22 : 16, true));
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(m_ui->connectButton, &QPushButton::clicked, this, &RootView::connectButtonClicked);
    connect(m_ui->scanButton, &QPushButton::clicked, this, &RootView::scanButtonClicked);
    styleLabel(m_ui->disconnectHint, systemFont(tablet ? 20 : 13), rgb(0.396, 0.38, 0.38), panelGrey);

    for (QLabel *caption : { m_ui->captionConnectTime, m_ui->captionSaveFlow, m_ui->captionTotleSaveFlow })
        styleLabel(caption, systemFont(tablet ? 25 : 17, true), Qt::black, panelGrey);
    for (QLabel *value : { m_ui->valueConnectTime, m_ui->valueSaveFlow, m_ui->valueTotleSaveFlow })
        styleLabel(value, systemFont(tablet ? 20 : 15), rgb(0.125, 0.494, 0.788), panelGrey);
    m_ui->valueConnectTime->setText(FormatTimeStr(0));
    m_ui->valueSaveFlow->setText(FormatOctsStr(0));
    m_ui->valueTotleSaveFlow->setText(FormatOctsStr(gOcts()));

    m_ui->adBanner->setDelegate(this);
    m_ui->adBanner->setScrollIndicatorsHidden(true);
    m_ui->adBanner->hide();
}

// Frames, pictures and the separators' width by device; the form holds the 4-inch phone's.
void RootView::layoutForDevice()
{
    const int W = width();
    const int H = height();
    const bool tablet = DeviceInfo::isTablet();
    const bool sys7 = DeviceInfo::systemVersionNumber() >= 7.0;
    const bool fourInch = DeviceInfo::isFourInchPhone();
    const QString X = tablet ? QStringLiteral("ipad") : QStringLiteral("iphone");

    m_ui->contentView->setGeometry(rect());

    m_ui->searchView->setGeometry(0, sys7 ? 64 : 0, W, 37);
    const int inputWidth = W - 102;
    m_ui->searchButton->setGeometry(68 + inputWidth, 7, 24, 24);
    m_ui->searchInput->setGeometry(68, 7, inputWidth, 24);
    m_ui->searchInput->setTextMargins(5, sys7 ? 0 : 4, 0, 0);
    // Half a point is below one logical pixel: the line is one point high, its image drawn thin.
    m_ui->separateLine->setGeometry(0, 36, W, 1);

    QRect statusFrame;
    if (tablet)
        statusFrame = QRect(161, sys7 ? 170 : 106, 446, 446);
    else if (fourInch)
        statusFrame = QRect((W - 174) / 2, sys7 ? 130 : 65, 174, 174);
    else
        statusFrame = QRect((W - 174) / 2, sys7 ? 110 : 45, 174, 174);
    m_ui->statusImage->setGeometry(statusFrame);
    m_ui->statusImage->setImageName(QStringLiteral("status_disconnect_") + X);
    m_ui->animateImage->setGeometry(statusFrame);
    m_animateArray = { QStringLiteral("status_disconnect_") + X, QStringLiteral("status_animate_%1_1").arg(X),
        QStringLiteral("status_animate_%1_2").arg(X), QStringLiteral("status_animate_%1_3").arg(X),
        QStringLiteral("status_animate_%1_4").arg(X) };

    int y = 0;
    if (tablet)
        y = sys7 ? 722 : 654;
    else if (fourInch)
        y = sys7 ? 412 : 344;
    else
        y = sys7 ? 372 : 304;
    m_ui->connectButton->setGeometry(tablet ? QRect(122, 0, 240, 55) : QRect(20, 0, 124, 35));
    m_ui->scanButton->setGeometry(tablet ? QRect(408, 0, 240, 55) : QRect(176, 0, 124, 35));
    const QRect hintFrame
        = tablet ? QRect(122, 80, 700, 110) : (fourInch ? QRect(20, 60, 280, 60) : QRect(20, 40, 280, 60));
    m_ui->disconnectHint->setGeometry(hintFrame);
    // The hint reaches below the panel's 108 points; the phone toolkit draws it there anyway, Qt
    // would cut it off, so the panel (plain background) grows to hold it.
    m_ui->controllerDisconnect->setGeometry(0, y, W, std::max(108, hintFrame.bottom() + 1));

    int h = 60;
    if (tablet) {
        y = 700;
        h = 108;
    } else if (fourInch) {
        y = sys7 ? 402 : 334;
    } else {
        y = sys7 ? 320 : 252;
    }
    auto *panel = static_cast<ConnectedPanel *>(m_ui->controllerConnected);
    panel->setGeometry(0, y, W, h);
    panel->setSeparatorWidth(tablet ? 1.0 : 0.5);
    const int colW = W / 3 - 1;
    const int xs[3] = { 0, W / 3 + 1, 2 * W / 3 + 1 };
    QLabel *const captions[3] = { m_ui->captionConnectTime, m_ui->captionSaveFlow, m_ui->captionTotleSaveFlow };
    QLabel *const values[3] = { m_ui->valueConnectTime, m_ui->valueSaveFlow, m_ui->valueTotleSaveFlow };
    for (int i = 0; i < 3; ++i) {
        captions[i]->setGeometry(xs[i], 0, colW, tablet ? 40 : 20);
        values[i]->setGeometry(xs[i], tablet ? 68 : 40, colW, tablet ? 40 : 20);
    }

    m_ui->adBanner->setGeometry(tablet ? QRect(0, H - 168, W, 168) : QRect(0, H - 84, W, 84));
}

// Needs a navigation controller and does nothing without one. viewDidLoad may run before the view
// is in one, so viewWillAppear calls this again, and switchConnected calls it after each change of
// state.
void RootView::applyNavigationBar()
{
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    NavigationBar *bar = nav->navigationBar();
    // Connecting only when the bar changes keeps one click from being delivered several times,
    // since this method runs on each appearance and each switch. The old bar's signals to this
    // view are cut first.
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
    // The picture and navbarLeftButtonClick both go by gConnected: the menu picture while
    // connected, the back picture otherwise. The session's flag must therefore be set before this
    // runs, as switchConnected does.
    const QString image = gConnected() ? QStringLiteral("navbtn_leftmenu") : QStringLiteral("zemiroback");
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
    if (!CompanionSession::wifiReachable())
        showWifiAlert();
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
    m_session->initZmClientParams();
}

// Also reached from showLinkLost when the user chooses to reconnect, so the Wi-Fi check applies
// there too. The animation started here ends in didLogin or didTimeout; it starts before the
// request so that a fast answer finds it running and can stop it.
void RootView::connectButtonClicked()
{
    if (!CompanionSession::wifiReachable()) {
        showWifiAlert();
        return;
    }
    startStateAnimation();
    m_session->connectDevice();
}

void RootView::scanButtonClicked()
{
    // The scanner is made on first use and then kept for later scans. It is a child of this view
    // and hidden at once, so it does not show before it is presented.
    if (!m_qrcodeScanner) {
        m_qrcodeScanner = new ScanView(this);
        m_qrcodeScanner->hide();
    }
    m_qrcodeScanner->setDelegate(this);
    presentViewController(m_qrcodeScanner, true);
}

void RootView::navbarLeftButtonClick()
{
    if (gConnected()) {
        closeTip();
        if (SideMenuContainer *container = SideMenuContainer::containing(this))
            container->presentLeftMenuViewController();
    } else {
        dismissViewControllerAnimated(true);
    }
}

bool RootView::backRequested()
{
    if (gConnected())
        return false;
    navbarLeftButtonClick();
    return true;
}

void RootView::showLoginResult(qint32 result)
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

// The session has written the total by now.
void RootView::showLoggedOut()
{
    stopUpdateOcts();
    switchConnected(false);
}

// A label whose text stays the same is not drawn again: most ticks change the connect time only.
void RootView::showTrafficTexts()
{
    const TrafficCounter &traffic = m_session->traffic();
    m_ui->valueConnectTime->setText(FormatTimeStr(traffic.linkTimes()));
    m_ui->valueSaveFlow->setText(FormatOctsStr(traffic.connectionOcts()));
    m_ui->valueTotleSaveFlow->setText(FormatOctsStr(traffic.totalOcts()));
}

// Poll time-outs stay with the session; a third missed poll in a row comes as linkLost.
void RootView::showTimeout(quint16 code)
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
    // The token is stored before the Wi-Fi check, so it stays in the session even when this
    // attempt goes no further. It must be set before connectWithToken.
    m_session->setGToken(text);
    if (!CompanionSession::wifiReachable()) {
        showWifiAlert();
        return;
    }
    startStateAnimation();
    m_session->connectWithToken();
}

void RootView::didScanUrl(const QString &text)
{
    // Only web addresses are opened; the scan screen keeps any other text in its result label.
    const QUrl url = scannedWebUrl(text);
    if (!url.isValid())
        return;
    if (gConnected()) {
        showAlert(QStringLiteral("提示"), QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(text),
            QStringLiteral("打开"), QStringLiteral("取消"), [url](int index) {
                if (index == 0)
                    UrlOpener::openURL(url);
            });
    } else {
        showAlert(QStringLiteral("提示"), QStringLiteral("发现网址二维码，但您还未连接，可能无法打开网址。"),
            QStringLiteral("OK"), QString(), [url](int) { UrlOpener::openURL(url); });
    }
}

QUrl RootView::scannedWebUrl(const QString &text)
{
    // Parsed as a browser takes an address typed into it: what may not stand in a URL (spaces,
    // non-ASCII characters) is percent-escaped, as QUrl::fromUserInput does first. Its later
    // guess, "http://" put in front of a text it refused, would make "http" the host of these
    // addresses, so it is not used.
    QString address = text.trimmed();
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) {
        // A host never holds white space: what follows the first space of an address refused for
        // it is text set beside the address on the code ("http://example.com 扫码").
        const auto space = std::find_if(address.cbegin(), address.cend(), [](QChar c) { return c.isSpace(); });
        address.truncate(space - address.cbegin());
        url = QUrl(address, QUrl::TolerantMode);
    }
    if (!url.isValid() || !isSchemeOneOf(url, { "http", "https" }) || url.host().isEmpty())
        return {};
    return url;
}

void RootView::didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo)
{
    Q_UNUSED(tag);
    Q_UNUSED(tagInfo);
    if (index == 1) {
        scanButtonClicked();
    } else if (index == 2) {
        if (gConnected()) {
            QPointer<RootView> self(this);
            showAlert(QStringLiteral("提示"),
                QStringLiteral("您确定要断开 Zemiro WIFI 连接吗？断开后您的设备将不能上网"), QStringLiteral("确定"),
                QStringLiteral("取消"), [self](int i) {
                    if (self && i == 0)
                        self->startDisconnect();
                });
        } else {
            showAlert(QStringLiteral("错误"), QStringLiteral("Zemiro WIFI 未连接..."), QStringLiteral("OK"));
        }
    }
}

// Only asks for the disconnect: the connected look stays until didLogout, or didTimeout with code
// 5, switches it.
void RootView::startDisconnect()
{
    stopUpdateOcts();
    m_session->disconnectDevice();
}

void RootView::showLinkLost()
{
    stopUpdateOcts();
    switchConnected(false);
    QPointer<RootView> self(this);
    // What the statistics file refused stays counted in memory and goes with the next write.
    const char *message = m_session->totalSaved() ? kLinkLostAlert : kLinkLostUnsavedAlert;
    showAlert(QStringLiteral("提示"), QString::fromUtf8(message), QStringLiteral("重新连接"), QStringLiteral("取消"),
        [self](int index) {
            if (self && index == 0)
                self->connectButtonClicked();
        });
}

// Calling this again with false is harmless for the widgets, and viewDidLoad relies on that. Both
// branches set the session's flag before applyNavigationBar, which reads it to choose the left
// button's picture.
void RootView::switchConnected(bool connected)
{
    const QString X = DeviceInfo::isTablet() ? QStringLiteral("ipad") : QStringLiteral("iphone");
    if (connected) {
        m_ui->searchView->show();
        m_ui->statusImage->setImageName(QStringLiteral("status_connected_") + X);
        m_ui->controllerConnected->show();
        m_ui->adBanner->show();
        m_ui->controllerDisconnect->hide();
        m_session->setConnected(true); // the poll starts
        // The labels still hold the zeros of stopUpdateOcts or buildScreen; filling them now
        // avoids showing those until the first traffic update.
        showTrafficTexts();
    } else {
        m_session->setConnected(false);
        closeTip();
        m_ui->searchView->hide();
        m_ui->adBanner->hide();
        m_ui->controllerConnected->hide();
        m_ui->statusImage->setImageName(QStringLiteral("status_disconnect_") + X);
        m_ui->controllerDisconnect->show();
    }
    applyNavigationBar();
    // show/hide and the new status image already mark what changed for repainting; redrawing the
    // whole screen (and the bars above it) on top of that was wasted.
    if (!connected)
        return;
    m_tips->raise();
    const qint32 tipsCount = showFirstUseTip();
    // The connected look is painted before the banner loads (the first load starts the web
    // engine, which holds the main thread for a while) and before the tip count's write syncs the
    // statistics file: the user sees the connection made at once.
    repaint();
    if (tipsCount >= 0)
        global_Datas::sharedData().updateTipsCount(tipsCount);
    loadAD();
}

qint32 RootView::showFirstUseTip()
{
    bool read = true;
    const qint32 count = global_Datas::sharedData().readTipsCount(&read);
    // An unread count would be stored as 1: no tip then, and the stored count stays.
    if (!read || count > 5)
        return -1;
    QWidget *target
        = navigationController() ? static_cast<QWidget *>(navigationController()->navigationBar()) : nullptr;
    m_tips->presentPointingAtView(target, this, true, QPointF(28.0 - width() / 2.0, 0));
    hideTipsDelay(8.0);
    return count + 1;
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
    // Passing this as the context object drops the call if the view is deleted before the time is
    // up, so the action may use the view freely. Seconds become whole milliseconds: 8.0 gives
    // 8000.
    QTimer::singleShot(int(seconds * 1000), this, std::move(action));
}

void RootView::startStateAnimation()
{
    m_ui->animateImage->show();
    m_ui->animateImage->raise();
    m_ui->animateImage->startAnimating();
}

// The still picture is raised before the animation is hidden, so the shared frame is never left
// empty. Stopping is also allowed when no animation runs, as viewDidLoad does.
void RootView::stopStateAnimation()
{
    m_ui->animateImage->stopAnimating();
    m_ui->statusImage->raise();
    m_ui->animateImage->hide();
}

void RootView::startUpdateOcts()
{
    m_session->startUpdateOcts();
    showTrafficTexts();
}

void RootView::stopUpdateOcts()
{
    m_session->stopUpdateOcts();
    // These zeros are only text: the next showTrafficTexts call fills the three labels from the
    // session's counter again.
    if (m_ui) {
        m_ui->valueConnectTime->setText(FormatTimeStr(0));
        m_ui->valueSaveFlow->setText(FormatOctsStr(0));
        m_ui->valueTotleSaveFlow->setText(FormatOctsStr(0));
    }
}

void RootView::updateOcts()
{
    m_session->updateOcts();
}

QString RootView::FormatTimeStr(qint32 seconds)
{
    return TrafficCounter::FormatTimeStr(seconds);
}

QString RootView::FormatOctsStr(quint64 v)
{
    return TrafficCounter::FormatOctsStr(v);
}

bool RootView::textFieldShouldReturn(QLineEdit *textField)
{
    if (textField)
        textField->clearFocus();
    searchButtonClicked();
    return true;
}

// The three-argument arg() replaces all markers in one pass, so a "%1" typed by the user is not
// taken for a marker. The percent sign is not among the kept characters, so "50% a" becomes
// "50%25%20a"; after this escaping the text can be parsed in StrictMode.
QUrl RootView::searchUrl(const QString &keyword)
{
    const QString text = QStringLiteral("http://%1/s?wd=%2&ch=4&tn=%3")
                             .arg(AppConfig::instance().searchHost(), keyword, AppConfig::instance().searchPartner());
    // Escape only what may not stand in a URL; reserved characters keep their meaning.
    const QByteArray escaped = QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:/?#[]@~"));
    return QUrl::fromEncoded(escaped, QUrl::StrictMode);
}

// Serves the button and, through textFieldShouldReturn, the return key. An empty keyword does
// nothing and leaves the focus as it is here.
void RootView::searchButtonClicked()
{
    const QString keyword = m_ui->searchInput->text();
    if (Wrapper::isEmpty(keyword))
        return;
    m_ui->searchInput->clearFocus();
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
    m_ui->adBanner->loadRequest(url);
}

bool RootView::shouldStartLoadWithRequest(WebView *webView, const QUrl &url, NavigationType navigationType)
{
    Q_UNUSED(webView);
    if (navigationType == NavigationType::LinkClicked && isSchemeOneOf(url, { "http", "https", "mailto" })) {
        // The system takes tapped links; what it cannot open (no browser on the machine) loads in
        // place, with no tip saying it could not be opened.
        if (UrlOpener::canOpenURL(url) && UrlOpener::openURLWithoutTip(url))
            return false;
    }
    return true;
}

void RootView::mousePressEvent(QMouseEvent *event)
{
    // Presses that an element takes (buttons, the input, the banner, the tip) never reach here.
    closeTip();
    ViewController::mousePressEvent(event);
}
