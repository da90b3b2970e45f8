#ifndef KVDEVICE_SIMULATION_H
#define KVDEVICE_SIMULATION_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#endif /* KVDEVICE_SIMULATION_H */
