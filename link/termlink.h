/*
 * termlink: the terminal-link library's C interface.
 *
 * Conventions
 * - Every export is called from one thread only (the caller's user-interface thread); the
 *   library is not thread-safe and needs no locking.
 * - Every call returns promptly: network work happens in short non-blocking pumps inside
 *   the calls, never in a wait.
 * - Texts crossing this boundary are zero-terminated UTF-16 (char16_t).
 * - Ownership: a text the library returns (the barcode of bReceiveBarcode, the result of
 *   Inet_NtoA) is owned by the library and stays valid until the next call of the same
 *   export; texts passed in are the caller's, valid for the duration of the call only, and
 *   the library copies whatever it keeps.
 * - Records are plain values: stAddress owns its text in a fixed array, so no allocation
 *   crosses the boundary.
 * - Errors travel as results: each export documents its own. Nothing is thrown.
 */
#ifndef TERMLINK_H
#define TERMLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(TERMLINK_BUILDING)
#define TERMLINK_API __attribute__((visibility("default")))
#else
#define TERMLINK_API
#endif

enum { TERMLINK_MAX_TERMINALS = 1024, TERMLINK_IP_CHARS = 64 };
/* U+001E, which no price text holds: see bSendProdPrice. */
enum { TERMLINK_WEB_FIELDS_MARK = 0x1E };

/* A terminal's address: its IPv4 address as dotted-quad text and its 16-bit socket number. */
typedef struct stAddress {
    char16_t Ip[TERMLINK_IP_CHARS]; /* zero-terminated; empty when unknown */
    uint16_t Socket;
} stAddress;

/* The connected-terminal table, 8196 bytes. */
typedef struct TTABSOCK {
    int32_t TabSock[TERMLINK_MAX_TERMINALS]; /* socket number of each slot */
    uint32_t TabIP[TERMLINK_MAX_TERMINALS];  /* IPv4 address, host byte order; 0 = empty slot */
    int32_t NumSockConec;                    /* how many leading slots to scan, 0..1024 */
} TTABSOCK;

#ifdef __cplusplus
static_assert(sizeof(TTABSOCK) == 8196, "TTABSOCK is 8196 bytes");
static_assert(__builtin_offsetof(TTABSOCK, TabSock) == 0, "TabSock at 0");
static_assert(__builtin_offsetof(TTABSOCK, TabIP) == 4096, "TabIP at 4096");
static_assert(__builtin_offsetof(TTABSOCK, NumSockConec) == 8192, "NumSockConec at 8192");
#else
_Static_assert(sizeof(TTABSOCK) == 8196, "TTABSOCK is 8196 bytes");
_Static_assert(__builtin_offsetof(TTABSOCK, TabSock) == 0, "TabSock at 0");
_Static_assert(__builtin_offsetof(TTABSOCK, TabIP) == 4096, "TabIP at 4096");
_Static_assert(__builtin_offsetof(TTABSOCK, NumSockConec) == 8192, "NumSockConec at 8192");
#endif

/* Prepares the library; call once before any other export. */
TERMLINK_API void vInitialize(void);

/* The library's version; called four times in a row, the caller takes byte k (most
 * significant first) from the k-th result. */
TERMLINK_API uint32_t dll_version(void);

/* Starts listening for terminals. Nonzero when started, 0 when it cannot listen. */
TERMLINK_API int32_t tc_startserver(void);

/* Closes every connection and stops listening. Exactly 1 when stopped. */
TERMLINK_API uint8_t bTerminate(void);

/* Takes the oldest pending barcode, if any. Nonzero: *from holds the sender and *barcode
 * points to the barcode text (library-owned, valid until the next call). 0 at once when
 * nothing is pending. */
TERMLINK_API uint8_t bReceiveBarcode(stAddress* from, const char16_t** barcode);

/* Queues a product answer to the terminal with that socket; the two texts are copied. The
 * price text may go on, after a TERMLINK_WEB_FIELDS_MARK, with TAB-separated fields that only
 * web terminals get, after the price (docs/terminal-protocol.md); other terminals get the
 * price up to the mark. */
TERMLINK_API uint8_t bSendProdPrice(uint32_t socket, const char16_t** description, const char16_t** price);

/* Queues a not-found answer to the terminal with that socket. */
TERMLINK_API uint8_t bSendProdNotFound(uint32_t socket);

/* Queues a two-line display message shown for `time` (the terminal's unit: seconds). */
TERMLINK_API uint8_t bSendDisplayMsg(uint32_t socket, const char16_t* line1, const char16_t* line2,
                                     int32_t time);

/* Fills the whole table with the connected terminals. `one` is always 1. */
TERMLINK_API int32_t GetTabConectados(TTABSOCK* table, int32_t one);

/* What the library knows of a connected terminal beyond the table. */
typedef struct stTermInfo {
    int32_t Web;           /* 1: a web terminal (the kiosk page over WebSocket); 0: a TCP terminal */
    uint32_t ConnectedFor; /* whole seconds since it connected */
} stTermInfo;

/* Fills *info for the terminal with that socket. Nonzero when one is connected with it, 0
 * (and *info untouched) when none is. */
TERMLINK_API uint8_t bGetTermInfo(uint32_t socket, stTermInfo* info);

/* Dotted-quad text of a TabIP value; library-owned, valid until the next call. */
TERMLINK_API const char16_t* Inet_NtoA(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif /* TERMLINK_H */
