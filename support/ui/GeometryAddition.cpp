#include "support/ui/GeometryAddition.h"

#include <QWidget>
#include <cmath>

namespace {
// Rounds half away from zero: 10.5 becomes 11 and -10.5 becomes -11. Truncation would pull
// positions towards zero.
int px(double v)
{
    return int(std::lround(v));
}
const char *const kTagProperty = "tag";
} // namespace

namespace GeometryAddition {

double left(const QWidget *w)
{
    return w->x();
}
void setLeft(QWidget *w, double x)
{
    w->move(px(x), w->y());
}
double top(const QWidget *w)
{
    return w->y();
}
void setTop(QWidget *w, double y)
{
    w->move(w->x(), px(y));
}
double right(const QWidget *w)
{
    return w->x() + w->width();
}
void setRight(QWidget *w, double right)
{
    w->move(px(right - w->width()), w->y());
}
double bottom(const QWidget *w)
{
    return w->y() + w->height();
}
void setBottom(QWidget *w, double bottom)
{
    w->move(w->x(), px(bottom - w->height()));
}
double centerX(const QWidget *w)
{
    return w->x() + w->width() / 2.0;
}
void setCenterX(QWidget *w, double x)
{
    w->move(px(x - w->width() / 2.0), w->y());
}
double centerY(const QWidget *w)
{
    return w->y() + w->height() / 2.0;
}
void setCenterY(QWidget *w, double y)
{
    w->move(w->x(), px(y - w->height() / 2.0));
}
QPointF center(const QWidget *w)
{
    return QPointF(centerX(w), centerY(w));
}
void setCenter(QWidget *w, const QPointF &c)
{
    w->move(px(c.x() - w->width() / 2.0), px(c.y() - w->height() / 2.0));
}
double width(const QWidget *w)
{
    return w->width();
}
void setWidth(QWidget *w, double width)
{
    w->resize(std::max(0, px(width)), w->height());
}
double height(const QWidget *w)
{
    return w->height();
}
void setHeight(QWidget *w, double height)
{
    w->resize(w->width(), std::max(0, px(height)));
}
QPointF origin(const QWidget *w)
{
    return QPointF(w->pos());
}
void setOrigin(QWidget *w, const QPointF &origin)
{
    w->move(px(origin.x()), px(origin.y()));
}
QSizeF size(const QWidget *w)
{
    return QSizeF(w->size());
}
void setSize(QWidget *w, const QSizeF &size)
{
    w->resize(std::max(0, px(size.width())), std::max(0, px(size.height())));
}

int tag(const QWidget *w)
{
    return w ? w->property(kTagProperty).toInt() : 0;
}

void setTag(QWidget *w, int tag)
{
    if (w)
        w->setProperty(kTagProperty, tag);
}

QWidget *viewWithTag(QWidget *parent, int tag)
{
    if (!parent)
        return nullptr;
    if (GeometryAddition::tag(parent) == tag && parent->property(kTagProperty).isValid())
        return parent;
    // Breadth first, so a direct child is found before one deep inside another.
    QList<QWidget *> queue { parent };
    while (!queue.isEmpty()) {
        QWidget *w = queue.takeFirst();
        for (QObject *o : w->children()) {
            auto *child = qobject_cast<QWidget *>(o);
            if (!child)
                continue;
            const QVariant v = child->property(kTagProperty);
            if (v.isValid() && v.toInt() == tag)
                return child;
            queue.append(child);
        }
    }
    return nullptr;
}

} // namespace GeometryAddition
