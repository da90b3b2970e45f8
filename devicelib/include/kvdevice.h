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

/* The library's version text, "2.5.0"; needs no connection. */
KV_EXPORT const char* GetDllVersionInfo(void);

#endif /* KVDEVICE_H */
