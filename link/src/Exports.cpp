// Placeholder exports: the server never starts, so nothing is ever pending.
#include "termlink.h"

namespace termlink_placeholder {
int32_t start();
}

extern "C" {
void vInitialize(void) {}
uint32_t dll_version(void) { return 0x01000000u; }
int32_t tc_startserver(void) { return termlink_placeholder::start(); }
uint8_t bTerminate(void) { return 1; }
uint8_t bReceiveBarcode(stAddress*, const char16_t**) { return 0; }
uint8_t bSendProdPrice(uint32_t, const char16_t**, const char16_t**) { return 0; }
uint8_t bSendProdNotFound(uint32_t) { return 0; }
uint8_t bSendDisplayMsg(uint32_t, const char16_t*, const char16_t*, int32_t) { return 0; }
int32_t GetTabConectados(TTABSOCK* table, int32_t) {
    *table = TTABSOCK{};
    return 0;
}
const char16_t* Inet_NtoA(uint32_t) { return u""; }
}
