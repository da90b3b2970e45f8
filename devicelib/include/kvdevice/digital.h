#ifndef KVDEVICE_DIGITAL_H
#define KVDEVICE_DIGITAL_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_DIGITAL_H */
