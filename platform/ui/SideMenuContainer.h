#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QVariantAnimation>

#include "platform/ui/ViewController.h"

class AppWindow;
class QTimer;
class SideMenuContent;

// A container with a content screen in front and a menu screen on either side. Showing a menu
// shrinks the content (to 70 % by default) and moves it aside, with a shadow; a tap on the shrunk
// content closes the menu. A drag or swipe to the right over the content reveals the left menu,
// to the left the right menu.
class SideMenuContainer : public ViewController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SideMenuContainer)

public:
    SideMenuContainer(
        ViewController *content, ViewController *leftMenu, ViewController *rightMenu, QWidget *parent = nullptr);
    ~SideMenuContainer() override;

    // The container holding w (w itself, one of its screens or any widget inside them).
    static SideMenuContainer *containing(const QWidget *w);

    ViewController *contentViewController() const { return m_content; }
    ViewController *leftMenuViewController() const { return m_left; }
    ViewController *rightMenuViewController() const { return m_right; }

    void setBackgroundImage(const QString &name);
    QString backgroundImage() const { return m_backgroundImage; }
    // Status-bar style while a menu is shown: light content or the default (dark) one.
    void setMenuPreferredStatusBarLight(bool light);
    bool menuPreferredStatusBarLight() const { return m_statusBarLight; }

    void setContentViewShadowColor(const QColor &color);
    void setContentViewShadowOffset(const QPointF &offset);
    void setContentViewShadowOpacity(double opacity);
    void setContentViewShadowRadius(double radius);
    void setContentViewShadowEnabled(bool enabled);
    void setContentViewScaleValue(double scale);
    double contentViewScaleValue() const { return m_scale; }
    // Where the shrunk content's centre goes: this many points beyond the container's edge on
    // the menu's far side (default 30), so a strip of the content stays in view.
    void setContentViewInPortraitOffsetCenterX(double offset);
    void setPanGestureEnabled(bool enabled) { m_panEnabled = enabled; }
    void setAnimationDuration(double seconds) { m_duration = seconds; }

    void presentLeftMenuViewController();
    void presentRightMenuViewController();
    void hideMenuViewController();
    bool isLeftMenuVisible() const { return m_visible == Side::Left; }
    bool isRightMenuVisible() const { return m_visible == Side::Right; }
    // True while the menu slides in or out.
    bool isAnimating() const;

    // An open menu closes as a tap beside it would close it.
    bool backRequested() override;
    // The content's current scale (1 with no menu shown) and its drawn frame.
    double currentContentScale() const;
    QRectF contentFrame() const;

signals:
    void willShowMenuViewController(ViewController *menu);
    void didShowMenuViewController(ViewController *menu);
    void willHideMenuViewController(ViewController *menu);
    void didHideMenuViewController(ViewController *menu);

protected:
    void viewDidLoad() override;
    QList<ViewController *> appearanceChildren() const override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SideMenuContent;
    enum class Side { None, Left, Right };
    void showMenu(Side side, bool animated);
    void animateTo(Side side, double target);
    void applyProgress(double progress, Side side);
    void finishTransition(Side side, double target);
    void layoutChildren();
    ViewController *menuFor(Side side) const;
    void refreshSnapshot();
    void updateStatusBar();
    QRectF frameFor(double progress, Side side) const;
    // Drag handling shared by the content (menu hidden) and the shrunk picture (menu shown).
    bool dragPress(const QPointF &globalPos);
    bool dragMove(const QPointF &globalPos);
    bool dragRelease(const QPointF &globalPos);

    QPointer<ViewController> m_content;
    QPointer<ViewController> m_left;
    QPointer<ViewController> m_right;
    QWidget *m_backdrop = nullptr;
    SideMenuContent *m_contentLayer = nullptr;
    QTimer *m_snapshotTimer = nullptr;
    QString m_backgroundImage;
    bool m_statusBarLight = false;
    QPointer<AppWindow> m_statusBarWindow; // asked for a light status bar while a menu is shown
    QColor m_shadowColor = Qt::black;
    QPointF m_shadowOffset;
    double m_shadowOpacity = 0.4;
    double m_shadowRadius = 8.0;
    bool m_shadowEnabled = false;
    double m_scale = 0.7;
    double m_offsetCenterX = 30.0;
    bool m_panEnabled = true;
    double m_duration = 0.35;
    Side m_visible = Side::None; // menu shown (or being shown)
    Side m_moving = Side::None; // side drawn now
    double m_progress = 0.0; // 0 content in place, 1 menu fully shown
    QPointer<QVariantAnimation> m_anim;
    // Drag tracking.
    bool m_tracking = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    double m_pressProgress = 0.0;
    Side m_pressSide = Side::None;
    QPointer<QWidget> m_pressTarget;
    bool m_cancelling = false;
};
