/*
 * Runs every test under a QApplication, after the platform's Initialize, and returns gtest's
 * result.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
