#include "platform/ui/SideMenuContainer.h"

#include <QVariantAnimation>

SideMenuContainer::SideMenuContainer(ViewController *content, ViewController *leftMenu, ViewController *rightMenu,
                                     QWidget *parent)
    : ViewController(parent)
    , m_content(content)
    , m_left(leftMenu)
    , m_right(rightMenu)
{
    for (ViewController *vc : {content, leftMenu, rightMenu}) {
        if (vc) {
            addChildViewController(vc);
            vc->setParent(this);
        }
    }
}
SideMenuContainer::~SideMenuContainer() = default;
SideMenuContainer *SideMenuContainer::containing(const QWidget *w)
{
    for (QWidget *p = const_cast<QWidget *>(w); p; p = p->parentWidget()) {
        if (auto *c = qobject_cast<SideMenuContainer *>(p))
            return c;
    }
    return nullptr;
}
void SideMenuContainer::setBackgroundImage(const QString &name) { m_backgroundImage = name; }
void SideMenuContainer::setMenuPreferredStatusBarLight(bool light) { m_statusBarLight = light; }
void SideMenuContainer::setContentViewShadowColor(const QColor &color) { m_shadowColor = color; }
void SideMenuContainer::setContentViewShadowOffset(const QPointF &offset) { m_shadowOffset = offset; }
void SideMenuContainer::setContentViewShadowOpacity(double opacity) { m_shadowOpacity = opacity; }
void SideMenuContainer::setContentViewShadowRadius(double radius) { m_shadowRadius = radius; }
void SideMenuContainer::setContentViewShadowEnabled(bool enabled) { m_shadowEnabled = enabled; }
void SideMenuContainer::setContentViewScaleValue(double scale) { m_scale = scale; }
void SideMenuContainer::setContentViewInPortraitOffsetCenterX(double offset) { m_offsetCenterX = offset; }
void SideMenuContainer::presentLeftMenuViewController() { m_visible = Side::Left; }
void SideMenuContainer::presentRightMenuViewController() { m_visible = Side::Right; }
void SideMenuContainer::hideMenuViewController() { m_visible = Side::None; }
bool SideMenuContainer::isAnimating() const { return false; }
double SideMenuContainer::currentContentScale() const { return m_visible == Side::None ? 1.0 : m_scale; }
QRectF SideMenuContainer::contentFrame() const { return rect(); }
void SideMenuContainer::viewDidLoad() {}
QList<ViewController *> SideMenuContainer::appearanceChildren() const
{
    if (m_content)
        return {m_content.data()};
    return {};
}
void SideMenuContainer::resizeEvent(QResizeEvent *event) { ViewController::resizeEvent(event); }
void SideMenuContainer::paintEvent(QPaintEvent *) {}
bool SideMenuContainer::eventFilter(QObject *watched, QEvent *event) { return ViewController::eventFilter(watched, event); }
