#ifndef KVDEVICE_CONNECTION_H
#define KVDEVICE_CONNECTION_H
/* Included through kvdevice.h.
 *
 * Opening, inspecting and closing connections. A socket handle is the number
 * Connect2Server returned (0 = failure); handles are never reused while the
 * process runs. Any thread may call any function, several on one handle at
 * once; CloseSocket is safe while another thread is inside a request on the
 * same handle (that request ends at once with its no-reply result; a firmware
 * upload with -1) and from inside the callback.
 *
 * The rack's replies carry no request number. Requests of different commands
 * on one handle run side by side; requests of the same command (sharing a
 * reply) take turns. For the same reason a reply that arrives after its
 * request gave up (-3) answers the next request of that command if that one
 * is already waiting; a reset before each send clears it otherwise. */
#include "../kvdevice.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif
/* Called on the connection's processing thread with every frame that no
 * reply slot takes (after it was echoed to the rack). The buffer is valid
 * only during the call. A callback that takes long holds no reply back:
 * frames for it wait, at most 4096; beyond that the oldest are dropped, and
 * the first drop on a connection is reported on standard error. */
typedef void (*DeviceFrameCallback)(unsigned char* frame, int length);
#ifdef __cplusplus
}
#endif

/* The library's version text, "2.5.0"; needs no connection. */
KV_EXPORT const char* GetDllVersionInfo(void);

/* Connects to a rack (dotted IPv4 text; the low 16 bits of port), at most
 * about 2 s, then sets the rack's clock (waits for its reply, at most about
 * 5 s). Returns the handle, or 0 when no connection could be opened. */
KV_EXPORT unsigned int Connect2Server(const char* address, int port);
/* Stores the callback for unclaimed frames; null switches it off. */
KV_EXPORT void SetCallBackFun(DeviceFrameCallback callback, unsigned int socket);
/* Ends the connection; returns after its threads have ended (except when
 * called from the callback, whose own thread ends when the callback returns).
 * Unknown handles are ignored. */
KV_EXPORT void CloseSocket(unsigned int socket);
/* True while the connection is up; false after the rack closed it, a send or
 * read failed, or for an unknown handle. */
KV_EXPORT bool IsSocketConnect(unsigned int socket);
/* The address text given to Connect2Server (valid until CloseSocket); empty
 * for an unknown handle. */
KV_EXPORT const char* GetHostIp(unsigned int socket);
/* The port given to Connect2Server; -1 for an unknown handle. */
KV_EXPORT int GetPort(unsigned int socket);

/* Sets the rack's clock to the PC's local time (command 0x13). The rack's
 * result byte as a signed value; -1, -2, -3. */
KV_EXPORT int BatUpdateSystemTime(unsigned int socket);

#endif /* KVDEVICE_CONNECTION_H */
