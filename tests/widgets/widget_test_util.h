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

// Every QObject made while a census lives and not destroyed again, through
// the object hooks Qt keeps for debugging tools: what a widget left behind
// when it was deleted. Qt makes objects of its own on the way (gestures,
// plugin loaders), so a test asks about one kind.
#include <QObject>
#include <QStringList>

#include <mutex>
#include <set>

extern quintptr qtHookData[];  // QtCore's tool hooks: [3] object added, [4] removed

class QObjectCensus {
 public:
  QObjectCensus() {
    Current() = this;
    oldAdd_ = qtHookData[kAdd];
    oldRemove_ = qtHookData[kRemove];
    qtHookData[kAdd] = reinterpret_cast<quintptr>(&Added);
    qtHookData[kRemove] = reinterpret_cast<quintptr>(&Removed);
  }
  ~QObjectCensus() {
    qtHookData[kAdd] = oldAdd_;
    qtHookData[kRemove] = oldRemove_;
    Current() = nullptr;
  }
  QObjectCensus(const QObjectCensus&) = delete;
  QObjectCensus& operator=(const QObjectCensus&) = delete;

  // Class names (sorted, comma-separated) of the objects still alive that
  // inherit `base`.
  std::string Alive(const char* base) const {
    std::lock_guard<std::mutex> lk(mu_);
    QStringList names;
    for (QObject* o : alive_)
      if (o->inherits(base)) names << QString::fromLatin1(o->metaObject()->className());
    names.sort();
    return names.join(QStringLiteral(", ")).toStdString();
  }

 private:
  static constexpr int kAdd = 3, kRemove = 4;
  static QObjectCensus*& Current() {
    static QObjectCensus* current = nullptr;
    return current;
  }
  static void Added(QObject* o) {
    QObjectCensus* c = Current();
    std::lock_guard<std::mutex> lk(c->mu_);
    c->alive_.insert(o);
  }
  static void Removed(QObject* o) {
    QObjectCensus* c = Current();
    std::lock_guard<std::mutex> lk(c->mu_);
    c->alive_.erase(o);
  }
  mutable std::mutex mu_;
  std::set<QObject*> alive_;
  quintptr oldAdd_ = 0, oldRemove_ = 0;
};
