#pragma once

#include <QDialog>

#include "ui_VUVAAbout.h"

// Frameless about dialog with the logo and the version line.
class VUVAAbout : public QDialog {
  Q_OBJECT
 public:
  explicit VUVAAbout(QWidget* parent = nullptr);

 public slots:
  void Slot_Close();

 private:
  Ui::VUVAAbout ui;
};
