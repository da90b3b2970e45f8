#pragma once

#include <QDialog>

class QKeyEvent;

// A QDialog that is also placed inside other windows (pages, slot widgets).
// Embedded, it must not close itself on Esc the way a dialog window does:
// that would hide a piece of the main window with no way to bring it back.
class EmbeddedDialog : public QDialog {
  Q_OBJECT
 public:
  explicit EmbeddedDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 public slots:
  void reject() override;
};
