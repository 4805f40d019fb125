#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>

#include "platform/ui/ViewController.h"

class ImageView;
class QVariantAnimation;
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
    SideMenuContainer(ViewController *content, ViewController *leftMenu, ViewController *rightMenu,
                      QWidget *parent = nullptr);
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
    // How far the shrunk content's centre moves aside, in points (default: 30 % of the width
    // plus a bit, so the menu has room).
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
    void showMenu(Side side);
    void animateTo(Side side, double fromProgress);
    void applyProgress(double progress, Side side);
    void finishTransition(Side side);
    void layoutChildren();
    ViewController *menuFor(Side side) const;
    void updateStatusBar();

    QPointer<ViewController> m_content;
    QPointer<ViewController> m_left;
    QPointer<ViewController> m_right;
    SideMenuContent *m_contentLayer = nullptr;
    QString m_backgroundImage;
    bool m_statusBarLight = false;
    QColor m_shadowColor = Qt::black;
    QPointF m_shadowOffset;
    double m_shadowOpacity = 0.4;
    double m_shadowRadius = 8.0;
    bool m_shadowEnabled = false;
    double m_scale = 0.7;
    double m_offsetCenterX = -1.0; // < 0: automatic
    bool m_panEnabled = true;
    double m_duration = 0.35;
    Side m_visible = Side::None;
    Side m_moving = Side::None;     // side being shown or hidden
    double m_progress = 0.0;        // 0 content in place, 1 menu fully shown
    QVariantAnimation *m_anim = nullptr;
    // Drag tracking.
    bool m_tracking = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    double m_pressProgress = 0.0;
    Side m_pressSide = Side::None;
};
