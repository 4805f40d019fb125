#pragma once

#include <QApplication>
#include <QtTest>

#include "app/Bootstrap.h"

// QTEST_MAIN for screen tests: the application object is set up as the app sets up its screens
// (screen font, prompt presenter), without the app's crash hook.
#define KELVARA_UI_TEST_MAIN(TestObject) QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP() Bootstrap::setUpScreens();)
