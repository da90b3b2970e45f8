#ifndef KVDEVICE_PROGLOAD_H
#define KVDEVICE_PROGLOAD_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_PROGLOAD_H */
