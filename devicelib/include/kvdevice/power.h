#ifndef KVDEVICE_POWER_H
#define KVDEVICE_POWER_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_POWER_H */
