// Test programs share one QApplication on the offscreen platform, so widgets can be shown,
// painted and driven with synthetic events without a display. It is the app's own application
// class, so a fault escaping an event handler takes the same road as in the app.
#include "App/plexa_application.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  plexa::app::PlexaApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  return RUN_ALL_TESTS();
}
