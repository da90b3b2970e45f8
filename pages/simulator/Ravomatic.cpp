#include "Ravomatic.h"

Ravomatic::Ravomatic(QWidget* parent) : EmbeddedDialog(parent) { ui.setupUi(this); }
