/*
 * Fills the about dialog once, in the constructor; after that only the close button's click leads
 * back here, through Slot_Close.
 */
#include "VUVAAbout.h"

#include <QPixmap>

#include "Version.h"

VUVAAbout::VUVAAbout(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  QPixmap logo(":/Ravomat2.0/Resources/logo.png");
  // Without a frame there is no title-bar button, so pushbutton_close takes its place.
  setWindowFlags(Qt::FramelessWindowHint);
  ui.label_logo->setPixmap(
      logo.scaled(58, 46, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  ui.label_logo->setAlignment(Qt::AlignCenter);
  ui.label_version->setText(QString("%1-%2 %3")
                                .arg(kvversion::ProductCode, kvversion::VersionText,
                                     kvversion::BuildText));
  connect(ui.pushbutton_close, &QPushButton::clicked, this, &VUVAAbout::Slot_Close);
}

void VUVAAbout::Slot_Close() { close(); }
