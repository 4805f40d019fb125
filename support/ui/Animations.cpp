#include "support/ui/Animations.h"

#include <QWidget>

void Animations::zoomIn(QWidget *, double, bool) {}
void Animations::buttonPressAnimate(QWidget *, double, bool) {}
void Animations::fadeIn(QWidget *, double, bool) {}
void Animations::fadeOut(QWidget *, double, bool) {}
void Animations::moveLeft(QWidget *, double, bool, double) {}
void Animations::moveRight(QWidget *, double, bool, double) {}
void Animations::moveUp(QWidget *, double, bool, double) {}
void Animations::moveDown(QWidget *, double, bool, double) {}
void Animations::rotate(QWidget *, double, bool, int) {}
void Animations::frameAndShadow(QWidget *) {}
void Animations::roundedCorners(QWidget *) {}
void Animations::background(QWidget *, const QString &) {}
void Animations::shadowOnView(QWidget *, const QString &) {}
