#ifndef KVDEVICE_RESISTANCE_H
#define KVDEVICE_RESISTANCE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_RESISTANCE_H */
