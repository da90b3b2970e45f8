#ifndef KVDEVICE_RELAY_H
#define KVDEVICE_RELAY_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_RELAY_H */
