#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QWidget>

// Finds a form child by object name; a missing child fails the calling test.
template <class T>
T* Child(QWidget* root, const char* name) {
  T* child = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << "no " << name << " in " << root->objectName().toStdString();
  return child;
}

inline std::string S(const QString& s) { return s.toStdString(); }
