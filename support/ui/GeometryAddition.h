#pragma once

#include <QPointF>
#include <QSizeF>

class QWidget;

// One coordinate of a widget's frame (x, y, width, height in its parent's coordinates, points) or
// of its centre at a time. Each setter changes only what its name says.
namespace GeometryAddition {

double left(const QWidget *w);
void setLeft(QWidget *w, double x);
double top(const QWidget *w);
void setTop(QWidget *w, double y);
double right(const QWidget *w); // x + width
void setRight(QWidget *w, double right); // x := right - width
double bottom(const QWidget *w); // y + height
void setBottom(QWidget *w, double bottom); // y := bottom - height
double centerX(const QWidget *w);
void setCenterX(QWidget *w, double x);
double centerY(const QWidget *w);
void setCenterY(QWidget *w, double y);
QPointF center(const QWidget *w);
void setCenter(QWidget *w, const QPointF &c);
double width(const QWidget *w);
void setWidth(QWidget *w, double width);
double height(const QWidget *w);
void setHeight(QWidget *w, double height);
QPointF origin(const QWidget *w);
void setOrigin(QWidget *w, const QPointF &origin);
QSizeF size(const QWidget *w);
void setSize(QWidget *w, const QSizeF &size);

// Integer tags on widgets, to find a widget again among its parent's children.
int tag(const QWidget *w);
void setTag(QWidget *w, int tag);
// The first widget with the tag: parent itself or any widget below it; none when absent.
QWidget *viewWithTag(QWidget *parent, int tag);

} // namespace GeometryAddition
