/* Battery-simulator rack device library: the exported interface.
 *
 * Plain functions over plain records. Every request returns an int, negative
 * on error (-1 handle not registered or not connected, -2 sending failed,
 * -3 no reply in time; argument refusals by function). The socket handle that
 * Connect2Server returns is the last argument of every call. Records are
 * packed to 1 byte, integers little-endian, texts fixed-length. */
#ifndef KVDEVICE_H
#define KVDEVICE_H

#include <stdint.h>

#if defined(KVDEVICE_BUILD)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

#ifdef __cplusplus
#define KV_EXTERN_C extern "C"
#else
#define KV_EXTERN_C
#endif

/* Plainly named functions; the two with C++ linkage are declared apart. */
#define KV_EXPORT KV_EXTERN_C KV_API

/* Records shared by several families, and the connection functions. */
#include "kvdevice/records.h"
#include "kvdevice/connection.h"

/* One header per card family. */
#include "kvdevice/system.h"
#include "kvdevice/discovery.h"
#include "kvdevice/power.h"
#include "kvdevice/highvoltage.h"
#include "kvdevice/resistance.h"
#include "kvdevice/relay.h"
#include "kvdevice/digital.h"
#include "kvdevice/totalvoltage.h"
#include "kvdevice/analog.h"
#include "kvdevice/charge.h"
#include "kvdevice/erranaly.h"
#include "kvdevice/progload.h"
#include "kvdevice/simulation.h"

#endif /* KVDEVICE_H */
