#pragma once

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/ui/SmsComposer.h"
#include "platform/ui/ViewController.h"
#include "portal/ui/CheckBoxButtonDelegate.h"

class CheckBoxButton;
class OvHomePageForIphoneViewController;
class OvActivityIndicator;
class OvLongPressGesture;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace Ui {
class OvViewController;
}

// The portal login screen: account and password, remember-password box, password by SMS, the
// two-step portal login and, on success, the online page presented over it. A long press on the
// logo of the login box flips the test environment.
class OvViewController : public ViewController, public CheckBoxButtonDelegate, public SmsComposerDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvViewController)

public:
    using SmsComposerFactory = std::function<std::unique_ptr<SmsComposer>()>;

    static constexpr int kSmsResultDelayMs = 1000;

    explicit OvViewController(QWidget *parent = nullptr);
    ~OvViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void configureView();
    void checkStorePsw();
    void requestLogin(const QString &account, const QString &password);
    // Ends a running login exchange unheard: neither of its callbacks runs, its HUD goes.
    void cancelLogin();
    void pushHomePage();

    void startGetPsw();
    void displaySMSComposerSheet();
    bool canSendText() const;
    void getPswFromMessage(const QString &message);
    // The composer a password request uses; the default is the platform's.
    void setSmsComposerFactory(SmsComposerFactory factory);

    void clickBtn(CheckBoxButton *checkBox) override;
    void messageComposeDidFinish(SmsComposer *composer, int result) override;

    void registorNotification();
    void unRegistorNotification();
    // Keyboard notifications, with the keyboard's animation duration (seconds) and curve.
    void keyboardWillShow(double duration, int curve);
    void keyboardWillHide(double duration, int curve);
    // What the input method tells of its keyboard: shown or not, and where it lies in the window
    // (empty when it does not say). The view moves up while a shown keyboard covers a field, or
    // while one is shown without a place.
    void inputMethodKeyboard(bool visible, const QRect &keyboardInWindow);
    void applicationEnterForeground();
    // Back does what the back button does.
    bool backRequested() override;

    bool textFieldShouldReturn(QLineEdit *textField);
    void resignTextField();
    bool shouldAutorotateToInterfaceOrientation(Qt::ScreenOrientation orientation) const;

    QPushButton *btnGoBack() const { return m_btnGoBack; }
    QLineEdit *accountTextField() const;
    QLineEdit *passwordTextField() const;
    CheckBoxButton *loginStorepswBtn() const;
    OvActivityIndicator *loginGetPswIndicator() const;
    QLabel *loginGetPswInfoLabel() const;
    QFrame *loginBoxBgView() const;
    QPushButton *loginButton() const;
    QPushButton *getPswButton() const;
    OvLongPressGesture *testConditionGesture() const { return m_testGesture; }
    // The background pattern image in use ("login_bg", "login_bg_iPhone5", "login_bg_ipad").
    QString backgroundImageName() const { return m_backgroundName; }

public slots:
    void loginIn();
    void loginGetPsw();
    // Acts only for state 1, the start of the long press.
    void changeTestCondition(int state);
    void gobackButtonClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void inputMethodChanged();
    // The view's top when no keyboard moves it.
    int homeTop() const;
    void moveViewTop(int top, double duration, int curve);
    void stopGetPswIndicator();
    // The next online page, built ahead while this screen is shown; it holds no session value.
    void prepareHomePage();
    void dropPreparedHomePage();

    std::unique_ptr<Ui::OvViewController> m_ui;
    QPushButton *m_btnGoBack = nullptr;
    OvLongPressGesture *m_testGesture = nullptr;
    QPointer<QVariantAnimation> m_keyboardAnimation;
    // Hidden in this screen's window until a login succeeds.
    QPointer<OvHomePageForIphoneViewController> m_preparedPage;
    std::unique_ptr<SmsComposer> m_composer;
    SmsComposerFactory m_composerFactory;
    QString m_backgroundName;
    bool m_keyboardVisible = false;
    QMetaObject::Connection m_foregroundObserver;
    QMetaObject::Connection m_keyboardShowObserver;
    QMetaObject::Connection m_keyboardHideObserver;
};
