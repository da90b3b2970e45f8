/*
 * Keeps an embedded dialog on screen: Esc is ignored, which leaves the key to the parent widget,
 * and reject() returns early.
 */
#include "EmbeddedDialog.h"

#include <QKeyEvent>

EmbeddedDialog::EmbeddedDialog(QWidget* parent, Qt::WindowFlags f) : QDialog(parent, f) {}

void EmbeddedDialog::keyPressEvent(QKeyEvent* event) {
  if (!isWindow() && event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void EmbeddedDialog::reject() {
  if (!isWindow()) return;  // embedded: stay shown
  QDialog::reject();
}
