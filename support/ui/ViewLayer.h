#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QTransform>
#include <QVariant>
#include <functional>
#include <optional>

class QVariantAnimation;

// What a layer animation changes.
enum class LayerKeyPath { Position, Scale, Opacity, RotationZ, Transition };

// A layer animation: a value that runs from one end to the other for a duration. It changes only
// what is drawn; the widget keeps its own geometry and values.
struct LayerAnimation {
    LayerKeyPath keyPath = LayerKeyPath::Position;
    QVariant from;
    QVariant to;
    double duration = 0.25;
    QEasingCurve easing = QEasingCurve::InOutQuad;
    // Transitions: "fade", "moveIn", "push", "reveal"; subtype "fromLeft", "fromRight",
    // "fromTop", "fromBottom".
    QString type;
    QString subtype;
    std::function<void()> started;
    std::function<void(bool finished)> stopped;
};

// The drawing layer of a widget, in the manner of the phone toolkit's view layers: a transform
// about the centre and an opacity that persist, decorations (border, rounded corners, shadow,
// shadow path) and running draw-only animations under keys. Installed as the widget's graphics
// effect on first use; a widget has one.
class ViewLayer : public QGraphicsEffect
{
    Q_OBJECT

public:
    // The widget's layer, made on first use (replacing another graphics effect).
    static ViewLayer *of(QWidget *w);
    // The widget's layer if it has one.
    static ViewLayer *existing(const QWidget *w);

    QWidget *widget() const { return m_widget; }

    void setTransform(const QTransform &t);
    QTransform transform() const { return m_transform; }
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

    void setBorder(double width, const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return m_cornerRadius; }
    void setMasksToBounds(bool masks);
    bool masksToBounds() const { return m_masksToBounds; }
    void setShadow(const QColor &color, double opacity, const QPointF &offset, double radius);
    QColor shadowColor() const { return m_shadowColor; }
    double shadowOpacity() const { return m_shadowOpacity; }
    QPointF shadowOffset() const { return m_shadowOffset; }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowPath(const std::optional<QPainterPath> &path);
    std::optional<QPainterPath> shadowPath() const { return m_shadowPath; }
    void setShouldRasterize(bool rasterize) { m_rasterize = rasterize; }
    bool shouldRasterize() const { return m_rasterize; }
    // True when a shadow would be drawn (visible colour, opacity above 0).
    bool drawsShadow() const;

    // Adds an animation under key (an empty key: its own); one still running under the same key
    // is replaced (stopped, its stop callback told finished = false).
    void addAnimation(const LayerAnimation &animation, const QString &key = QString());
    void removeAnimationForKey(const QString &key);
    void removeAllAnimations();
    QStringList animationKeys() const;
    const LayerAnimation *animationForKey(const QString &key) const;

    // What is drawn now: the transform (with running animations) and opacity, and the offset of
    // the drawing from the widget's own place.
    QTransform presentationTransform() const;
    double presentationOpacity() const;
    QPointF presentationOffset() const;

protected:
    void draw(QPainter *painter) override;
    QRectF boundingRectFor(const QRectF &sourceRect) const override;

private:
    explicit ViewLayer(QWidget *w);
    struct Running {
        LayerAnimation animation;
        QVariantAnimation *driver = nullptr;
        QPixmap before; // transitions: the look before the change
    };
    void stopRunning(const QString &key, bool finished);
    QVariant currentValue(const Running &r) const;

    QWidget *m_widget = nullptr;
    QTransform m_transform;
    double m_opacity = 1.0;
    double m_borderWidth = 0.0;
    QColor m_borderColor = Qt::black;
    double m_cornerRadius = 0.0;
    bool m_masksToBounds = false;
    QColor m_shadowColor = Qt::black;
    double m_shadowOpacity = 0.0;
    QPointF m_shadowOffset = QPointF(0, -3);
    double m_shadowRadius = 3.0;
    std::optional<QPainterPath> m_shadowPath;
    bool m_rasterize = false;
    QHash<QString, Running> m_running;
    int m_anonymous = 0;
};
