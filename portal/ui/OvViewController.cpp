#include "portal/ui/OvViewController.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/core/AppConfig.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Images.h"
#include "platform/ui/ProgressHUD.h"
#include "portal/NetAction.h"
#include "portal/PortalSession.h"
#include "portal/UserInfo.h"
#include "portal/ui/CheckBoxButton.h"
#include "portal/ui/NotReachableTip.h"
#include "portal/ui/OvActivityIndicator.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"
#include "portal/ui/OvLongPressGesture.h"
#include "support/SystemUtilities.h"
#include "support/ui/GeometryAddition.h"
#include "ui_OvViewController.h"

namespace {

// Soft tips go through the prompt presenter the app installs, like those of the request layer.
void softTip(const QString &text)
{
    if (PromptPresenter *presenter = PromptPresenter::current())
        presenter->showSoftTip(text);
    else
        ProgressHUD::showSoftTip(text);
}

// The toolkit's animation curves (ease in-out, ease in, ease out, linear; 7 is the keyboard's).
QEasingCurve easingForCurve(int curve)
{
    // Values not listed, 0 among them, fall to ease in-out.
    switch (curve) {
    case 1:
        return QEasingCurve::InQuad;
    case 2:
        return QEasingCurve::OutQuad;
    case 3:
        return QEasingCurve::Linear;
    case 7:
        return QEasingCurve::OutCubic;
    default:
        return QEasingCurve::InOutQuad;
    }
}

// Keyboard events carry no timing on a desktop input method; these are the toolkit's values.
constexpr double kKeyboardDuration = 0.25;
constexpr int kKeyboardCurve = 7;

} // namespace

OvViewController::OvViewController(QWidget *parent)
    : ViewController(parent)
    , m_composerFactory([] { return std::make_unique<SmsComposer>(); })
{
    setObjectName(QStringLiteral("OvViewController"));
    // Registered from construction on, not just while the screen is shown, so these slots can run
    // before configureView has made the form; that is why they test m_ui.
    registorNotification();
}

OvViewController::~OvViewController()
{
    unRegistorNotification();
    // The prepared page is a child of the window, not of this screen, so it would otherwise stay
    // behind in the window.
    dropPreparedHomePage();
}

void OvViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    configureView();
}

void OvViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The next online page is built while the user types, so that a successful login only has to
    // present it. Right after the appearance, not during it.
    QTimer::singleShot(0, this, &OvViewController::prepareHomePage);
}

void OvViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // Left, not covered by its own online page: a login still running would only hold a
    // connection and speak up on a screen the user has gone from.
    if (!presentedViewController())
        cancelLogin();
}

void OvViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // Gone from the window (back to the mode selection, or under the new page): no page is kept
    // for a screen that is not shown.
    dropPreparedHomePage();
}

QLineEdit *OvViewController::accountTextField() const
{
    // Null until configureView has made the form, as with the accessors below.
    return m_ui ? m_ui->accountTextField : nullptr;
}
QLineEdit *OvViewController::passwordTextField() const
{
    return m_ui ? m_ui->passwordTextField : nullptr;
}
CheckBoxButton *OvViewController::loginStorepswBtn() const
{
    return m_ui ? m_ui->loginStorepswBtn : nullptr;
}
OvActivityIndicator *OvViewController::loginGetPswIndicator() const
{
    return m_ui ? m_ui->loginGetPswIndicator : nullptr;
}
QLabel *OvViewController::loginGetPswInfoLabel() const
{
    return m_ui ? m_ui->loginGetPswInfoLabel : nullptr;
}
QFrame *OvViewController::loginBoxBgView() const
{
    return m_ui ? m_ui->loginBoxBgView : nullptr;
}
QPushButton *OvViewController::loginButton() const
{
    return m_ui ? m_ui->loginButton : nullptr;
}
QPushButton *OvViewController::getPswButton() const
{
    return m_ui ? m_ui->getPswButton : nullptr;
}

void OvViewController::configureView()
{
    // Form and connections are made once: connected twice, one click would start two logins. The
    // steps after this block are applied again on each call.
    if (!m_ui) {
        m_ui = std::make_unique<Ui::OvViewController>();
        m_ui->setupUi(this);
        connect(m_ui->loginButton, &QPushButton::clicked, this, &OvViewController::loginIn);
        connect(m_ui->getPswButton, &QPushButton::clicked, this, &OvViewController::loginGetPsw);
        connect(m_ui->accountTextField, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(m_ui->accountTextField); });
        connect(m_ui->passwordTextField, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(m_ui->passwordTextField); });
        // A long press on the logo switches between the test and the live environment.
        m_testGesture = new OvLongPressGesture(m_ui->portalLogoView);
        connect(m_testGesture, &OvLongPressGesture::stateChanged, this, &OvViewController::changeTestCondition);
    }

    m_ui->loginGetPswIndicator->hide();
    m_ui->loginGetPswInfoLabel->hide();

    checkStorePsw();

    const QSize screen = DeviceInfo::mainScreenBounds();
    QFrame *box = m_ui->loginBoxBgView;
    if (DeviceInfo::userInterfaceIdiom() != DeviceInfo::Idiom::Phone
        && DeviceInfo::userInterfaceIdiom() != DeviceInfo::Idiom::Unspecified) {
        m_backgroundName = QStringLiteral("login_bg_ipad");
        // On a screen 1024 wide a box 300 wide goes to (1024 - 300) * 0.5 + 10 = 372.
        GeometryAddition::setLeft(box, (screen.width() - GeometryAddition::width(box)) * 0.5 + 10);
        GeometryAddition::setTop(box, 460);
    } else {
        // A screen 568 high gives a page of 548 with the box at 320; one 480 high gives 480 and
        // 260. The box's top set here is also what keyboardWillShow works from.
        const bool tall = screen.height() > 480;
        if (width() <= 0)
            GeometryAddition::setWidth(this, screen.width());
        GeometryAddition::setHeight(this, tall ? 548 : 480);
        m_backgroundName = tall ? QStringLiteral("login_bg_iPhone5") : QStringLiteral("login_bg");
        GeometryAddition::setTop(box, tall ? 320 : 260);
    }
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, Images::patternBrush(m_backgroundName));
    setPalette(pal);
    setAutoFillBackground(true);

    m_ui->loginStorepswBtn->setDelegate(this);
    box->raise();

    // The back button is not part of the form, so it has its own guard against being made twice.
    if (!m_btnGoBack) {
        m_btnGoBack = new QPushButton(this);
        m_btnGoBack->setObjectName(QStringLiteral("btnGoBack"));
        m_btnGoBack->setGeometry(16, 30, 30, 30);
        m_btnGoBack->setFlat(true);
        m_btnGoBack->setCursor(Qt::PointingHandCursor);
        m_btnGoBack->setAccessibleName(QStringLiteral("返回"));
        m_btnGoBack->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-image: url(%1) 0 0 0 0 stretch stretch; }")
                .arg(Images::path(QStringLiteral("back"))));
        connect(m_btnGoBack, &QPushButton::clicked, this, &OvViewController::gobackButtonClicked);
    }
    m_btnGoBack->show();
    m_btnGoBack->raise();
}

void OvViewController::checkStorePsw()
{
    if (!m_ui)
        return;
    UserInfo &user = UserInfo::shareUserInfo();
    // What is typed but not yet saved is replaced. This also runs on each return to the
    // foreground, where the fields go back to the values UserInfo holds.
    m_ui->accountTextField->setText(user.account());
    if (user.storePsw()) {
        m_ui->passwordTextField->setText(user.password());
        m_ui->loginStorepswBtn->setCheckState(1);
    } else {
        m_ui->passwordTextField->setText(QString());
        m_ui->loginStorepswBtn->setCheckState(0);
    }
}

void OvViewController::loginIn()
{
    if (!m_ui)
        return;
    const QString account = m_ui->accountTextField->text();
    const QString password = m_ui->passwordTextField->text();
    if (!PortalSession::credentialsAcceptable(account, password)) {
        softTip(QString::fromUtf8(PortalSession::kBadCredentials));
        return;
    }

    UserInfo &user = UserInfo::shareUserInfo();
    user.setAccount(account);
    user.setPassword(password);

    if (isTestEnvironment()) {
        user.setStartTime(QDateTime::currentMSecsSinceEpoch() / 1000.0);
        pushHomePage();
        return;
    }
    requestLogin(account, password);
}

void OvViewController::requestLogin(const QString &account, const QString &password)
{
    const std::optional<QString> address = SystemUtilities::getIPAddressForWifi();
    if (!address) {
        softTip(QString::fromUtf8(PortalSession::kNoAddress));
        return;
    }

    ProgressHUD::hideAllHUDsForView(this, false);
    QPointer<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(this, true);
    if (hud)
        hud->setRemoveFromSuperViewOnHide(true);

    QPointer<OvViewController> self(this);
    // The login sends what was checked and stored at the tap, whatever is typed meanwhile.
    PortalSession::login(account, password, [self, hud](const OvResult &outcome) {
        if (outcome.notReachable)
            showNotReachableTip();
        if (hud)
            hud->hide(true);
        if (!self)
            return;
        if (outcome.error) {
            softTip(outcome.error->domain);
            return;
        }
        softTip(QString::fromUtf8(PortalSession::kLoggedIn));
        // The user may have left the screen meanwhile; the page is not put over another one.
        if (self->isVisible())
            self->pushHomePage();
        else
            self->dropPreparedHomePage();
    });
}

void OvViewController::cancelLogin()
{
    // A login consists of an online query and then the login itself. Either may be the one
    // running, so both are cancelled.
    NetAction::cancelOnLineRequest();
    NetAction::cancelLoginRequest();
    ProgressHUD::hideAllHUDsForView(this, false);
}

void OvViewController::prepareHomePage()
{
    if (m_preparedPage || !isVisible() || presentedViewController())
        return;
    auto *window = qobject_cast<AppWindow *>(this->window());
    if (!window)
        return;
    // Made where presenting puts it, in the window and at its size, so nothing is styled twice.
    auto *page = new OvHomePageForIphoneViewController(window);
    page->hide();
    // At the bottom of the window's stack until presented: the status bar and any overlay stay
    // where they are, with nothing to raise (and repaint) again.
    page->lower();
    page->setGeometry(window->frameRect());
    page->prepareView();
    m_preparedPage = page;
}

void OvViewController::dropPreparedHomePage()
{
    // Deleted at once, as the page was not presented and nothing is running in it. If the window
    // has deleted it already, the QPointer is null and the delete does nothing.
    delete m_preparedPage.data();
    m_preparedPage = nullptr;
}

void OvViewController::pushHomePage()
{
    resignTextField();
    // Two exchanges started by repeated taps may both succeed: one online page is enough.
    if (qobject_cast<OvHomePageForIphoneViewController *>(presentedViewController())) {
        dropPreparedHomePage();
        return;
    }
    // A new page for every login: the one built during this exchange if it is there and still in
    // this screen's window.
    OvHomePageForIphoneViewController *page = m_preparedPage;
    // Cleared before presenting: this screen disappears under the new page, and viewDidDisappear
    // would otherwise drop the very page being shown.
    m_preparedPage = nullptr;
    // A page prepared in another window has the wrong parent and size, so it is replaced by a new
    // one.
    if (page && page->parentWidget() != window()) {
        delete page;
        page = nullptr;
    }
    if (!page)
        page = new OvHomePageForIphoneViewController;
    presentViewController(page, true);
    // If the presentation did not take the page, it has no other owner and is freed here.
    if (presentedViewController() != page)
        page->deleteLater();
}

void OvViewController::loginGetPsw()
{
    startGetPsw();
}

void OvViewController::startGetPsw()
{
    if (!m_ui)
        return;
    // Shown before the composer opens. The indicator runs until getPswFromMessage stops it, or
    // displaySMSComposerSheet does when no message can be sent.
    m_ui->loginGetPswIndicator->show();
    m_ui->loginGetPswInfoLabel->show();
    m_ui->loginGetPswIndicator->startAnimating();
    displaySMSComposerSheet();
}

bool OvViewController::canSendText() const
{
    if (!m_composerFactory)
        return false;
    // This composer is made just to be asked and is destroyed on return. A sheet therefore calls
    // the factory twice, once for the probe and once for the composer presented, and a factory set
    // from outside must allow for that.
    const std::unique_ptr<SmsComposer> probe = m_composerFactory();
    return probe && probe->canSendText();
}

void OvViewController::setSmsComposerFactory(SmsComposerFactory factory)
{
    // Takes effect with the next sheet; a composer already open is not touched. An empty factory
    // makes canSendText false, which leads to the alert.
    m_composerFactory = std::move(factory);
}

void OvViewController::displaySMSComposerSheet()
{
    if (canSendText()) {
        if (m_composer) // a composer still on its way out
            m_composer.release()->deleteLater();
        m_composer = m_composerFactory();
        // Set before presenting, so that an immediate result already has somewhere to go.
        m_composer->setMessageComposeDelegate(this);
        m_composer->setRecipients({ AppConfig::instance().smsNumber() });
        m_composer->setBody(QStringLiteral("MM"));
        m_composer->present(this, true);
        return;
    }
    auto *alert
        = new AlertView(QStringLiteral("温馨提示"), QStringLiteral("你的设备不支持发送短信"), QStringLiteral("确定"));
    alert->show();
    // No composer was presented, so no result will arrive to stop the indicator.
    stopGetPswIndicator();
}

void OvViewController::messageComposeDidFinish(SmsComposer *composer, int result)
{
    QString message;
    switch (result) {
    case SmsComposer::Sent:
        message = QStringLiteral("短信已发送，获取密码成功！");
        break;
    case SmsComposer::Failed:
        message = QStringLiteral("短信发送失败，获取密码失败！");
        break;
    case SmsComposer::Cancelled:
        message = QStringLiteral("取消了发送，获取密码失败！");
        break;
    // A result outside the three known ones is reported as not sent.
    default:
        message = QStringLiteral("没有发送短信，获取密码失败！");
        break;
    }
    if (composer) {
        composer->dismiss(true);
        // The composer is still reporting to us: let it go once it has returned.
        if (m_composer.get() == composer)
            m_composer.release()->deleteLater();
    }
    // The indicator keeps turning during the delay. With this as the timer's context, the call is
    // dropped if the screen is destroyed first.
    QTimer::singleShot(kSmsResultDelayMs, this, [this, message] { getPswFromMessage(message); });
}

void OvViewController::getPswFromMessage(const QString &message)
{
    stopGetPswIndicator();
    softTip(message);
}

void OvViewController::stopGetPswIndicator()
{
    if (!m_ui)
        return;
    m_ui->loginGetPswIndicator->stopAnimating();
    m_ui->loginGetPswIndicator->hide();
    m_ui->loginGetPswInfoLabel->hide();
}

void OvViewController::clickBtn(CheckBoxButton *checkBox)
{
    if (!checkBox)
        return;
    UserInfo::shareUserInfo().setStorePsw(checkBox->checkState() != 0);
    // Unticking empties the field at once, matching checkStorePsw, which shows no password while
    // storing is off.
    if (checkBox->checkState() == 0 && m_ui)
        m_ui->passwordTextField->setText(QString());
}

void OvViewController::changeTestCondition(int state)
{
    // One hold reports Began, then perhaps Changed many times, then Ended. Reacting to Began alone
    // flips the environment once per hold.
    if (state != OvLongPressGesture::Began)
        return;
    setTestEnvironment(!isTestEnvironment());
    softTip(isTestEnvironment() ? QStringLiteral("进入测试环境") : QStringLiteral("进入正式环境，需要kelvara网络"));
}

void OvViewController::registorNotification()
{
    // Makes a second call replace the connections instead of doubling them.
    unRegistorNotification();
    m_foregroundObserver = connect(AppNotifications::instance(), &AppNotifications::applicationWillEnterForeground,
        this, &OvViewController::applicationEnterForeground);
    if (QInputMethod *input = QGuiApplication::inputMethod()) {
        // The input method tells visibility and the keyboard's rectangle; either change can be
        // the first sign, so both are heard and only a change of visibility counts.
        m_keyboardShowObserver
            = connect(input, &QInputMethod::visibleChanged, this, &OvViewController::inputMethodChanged);
        m_keyboardHideObserver
            = connect(input, &QInputMethod::keyboardRectangleChanged, this, &OvViewController::inputMethodChanged);
    }
}

void OvViewController::inputMethodChanged()
{
    const QInputMethod *input = QGuiApplication::inputMethod();
    if (!input)
        return;
    // The rectangle is in the input item's coordinates; the item transform takes it to the window.
    const QRectF keyboard = input->inputItemTransform().mapRect(input->keyboardRectangle());
    inputMethodKeyboard(input->isVisible(), keyboard.toAlignedRect());
}

void OvViewController::inputMethodKeyboard(bool visible, const QRect &keyboardInWindow)
{
    bool covers = visible && keyboardInWindow.isEmpty();
    if (visible && !covers && m_ui) {
        // Where the fields lie with the view in its place, not where a move has put them.
        const QPoint offset = window() == this ? QPoint() : QPoint(0, y() - homeTop());
        for (const QWidget *field :
            { static_cast<QWidget *>(m_ui->accountTextField), static_cast<QWidget *>(m_ui->passwordTextField) }) {
            const QRect inWindow(field->mapTo(window(), QPoint()) - offset, field->size());
            covers = covers || inWindow.intersects(keyboardInWindow);
        }
    }
    if (covers == m_keyboardVisible)
        return;
    m_keyboardVisible = covers;
    if (covers)
        keyboardWillShow(kKeyboardDuration, kKeyboardCurve);
    else
        keyboardWillHide(kKeyboardDuration, kKeyboardCurve);
}

int OvViewController::homeTop() const
{
    // In the app's window the screen's place is the profile's frame, which need not start at 0.
    const auto *appWindow = qobject_cast<const AppWindow *>(window());
    return appWindow && parentWidget() == appWindow ? appWindow->frameRect().y() : 0;
}

bool OvViewController::backRequested()
{
    if (!m_btnGoBack || !m_btnGoBack->isVisible() || !m_btnGoBack->isEnabled())
        return false;
    m_btnGoBack->click();
    return true;
}

void OvViewController::unRegistorNotification()
{
    disconnect(m_foregroundObserver);
    disconnect(m_keyboardShowObserver);
    disconnect(m_keyboardHideObserver);
}

void OvViewController::applicationEnterForeground()
{
    checkStorePsw();
}

void OvViewController::keyboardWillShow(double duration, int curve)
{
    if (!m_ui)
        return;
    moveViewTop(homeTop() + int(10 - GeometryAddition::top(m_ui->loginBoxBgView)), duration, curve);
}

void OvViewController::keyboardWillHide(double duration, int curve)
{
    if (!m_ui)
        return;
    moveViewTop(homeTop(), duration, curve);
}

void OvViewController::moveViewTop(int top, double duration, int curve)
{
    // Begin from the current state: a running move stops where it is and the new one starts there.
    if (m_keyboardAnimation)
        m_keyboardAnimation->stop();
    // Without a duration the place is set directly, and no animation object is made.
    if (duration <= 0) {
        GeometryAddition::setTop(this, top);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    // Taken after the running move was stopped, so a keyboard that closes halfway through opening
    // turns the screen back without a jump.
    animation->setStartValue(y());
    animation->setEndValue(top);
    // From seconds to milliseconds: 0.25 becomes 250.
    animation->setDuration(int(duration * 1000));
    animation->setEasingCurve(easingForCurve(curve));
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &v) { GeometryAddition::setTop(this, v.toInt()); });
    // The animation deletes itself when it ends, and the QPointer then reads null for the next
    // move.
    m_keyboardAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool OvViewController::textFieldShouldReturn(QLineEdit *textField)
{
    if (!m_ui)
        return true;
    // Return walks through the form: from the account to the password, and from the password to
    // the login.
    if (textField == m_ui->accountTextField) {
        m_ui->passwordTextField->setFocus(Qt::OtherFocusReason);
    } else if (textField == m_ui->passwordTextField) {
        m_ui->passwordTextField->clearFocus();
        loginIn();
    }
    return true;
}

void OvViewController::resignTextField()
{
    if (!m_ui)
        return;
    m_ui->accountTextField->clearFocus();
    m_ui->passwordTextField->clearFocus();
}

bool OvViewController::shouldAutorotateToInterfaceOrientation(Qt::ScreenOrientation orientation) const
{
    // A tablet allows both landscape directions; other devices, an unspecified one included, allow
    // upright portrait alone.
    if (DeviceInfo::userInterfaceIdiom() == DeviceInfo::Idiom::Pad)
        return orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation;
    return orientation == Qt::PortraitOrientation;
}

void OvViewController::gobackButtonClicked()
{
    resignTextField();
    // A screen without a presenter has nothing to go back to and stays. Otherwise a login still
    // running is cancelled by viewWillDisappear as the screen goes.
    if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
}

void OvViewController::mousePressEvent(QMouseEvent *event)
{
    // A press beside the fields takes their focus away, which lets the keyboard close.
    resignTextField();
    ViewController::mousePressEvent(event);
}
