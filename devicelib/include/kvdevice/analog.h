#ifndef KVDEVICE_ANALOG_H
#define KVDEVICE_ANALOG_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_ANALOG_H */
