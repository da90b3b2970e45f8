#include "Ravomatic.h"

Ravomatic::Ravomatic(QWidget* parent) : EmbeddedDialog(parent) {}
