/* The contract header as a C program sees it: it compiles as C11 with every warning an error,
 * the records have the sizes and offsets the contract gives them, and the exports link and
 * answer from C. Exits nonzero, naming the check, when one fails. */
#include "link/termlink.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

_Static_assert(sizeof(char16_t) == 2, "texts are UTF-16 code units");
_Static_assert(sizeof(stAddress) == 130, "stAddress is 130 bytes");
_Static_assert(offsetof(stAddress, Ip) == 0, "Ip at 0");
_Static_assert(offsetof(stAddress, Socket) == 128, "Socket at 128");
_Static_assert(sizeof(((stAddress*)0)->Ip) == 64 * sizeof(char16_t), "Ip holds 64 characters");
_Static_assert(sizeof(TTABSOCK) == 8196, "TTABSOCK is 8196 bytes");
_Static_assert(offsetof(TTABSOCK, TabSock) == 0, "TabSock at 0");
_Static_assert(offsetof(TTABSOCK, TabIP) == 4096, "TabIP at 4096");
_Static_assert(offsetof(TTABSOCK, NumSockConec) == 8192, "NumSockConec at 8192");
_Static_assert(TERMLINK_MAX_TERMINALS == 1024 && TERMLINK_IP_CHARS == 64, "table and address sizes");

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    vInitialize();
    check(dll_version() == TERMLINK_EXPECTED_VERSION, "dll_version answers the project's version");

    static const char16_t loopback[] = u"127.0.0.1";
    const char16_t* text = Inet_NtoA(0x7F000001u);
    check(text != NULL && memcmp(text, loopback, sizeof loopback) == 0, "Inet_NtoA gives dotted-quad UTF-16");

    /* Not started: no terminals, every slot zero, and nothing to receive. */
    TTABSOCK table;
    memset(&table, 0xFF, sizeof table);
    check(GetTabConectados(&table, 1) == 0 && table.NumSockConec == 0 && table.TabSock[0] == 0 &&
              table.TabIP[TERMLINK_MAX_TERMINALS - 1] == 0,
          "GetTabConectados fills the whole table");
    stAddress from;
    const char16_t* barcode = NULL;
    check(bReceiveBarcode(&from, &barcode) == 0, "bReceiveBarcode without a server");
    check(bSendProdNotFound(1) == 0, "bSendProdNotFound to nobody");
    check(bTerminate() == 1, "bTerminate");
    return failures == 0 ? 0 : 1;
}
