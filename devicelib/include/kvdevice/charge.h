#ifndef KVDEVICE_CHARGE_H
#define KVDEVICE_CHARGE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_CHARGE_H */
