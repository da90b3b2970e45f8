#ifndef KVDEVICE_HIGHVOLTAGE_H
#define KVDEVICE_HIGHVOLTAGE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_HIGHVOLTAGE_H */
