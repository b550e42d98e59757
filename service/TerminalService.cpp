#include "TerminalService.h"

TerminalService::TerminalService(ServicePorts ports) : ports_(ports) {}

void TerminalService::resetSelection() { selectedSocket_ = -1; }
void TerminalService::linkStartUp() {}
void TerminalService::BtnIniciarClick() {}
void TerminalService::Timer100msTimer() {}
void TerminalService::Timer3SegTimer() {}
void TerminalService::ListTermsClick() {}
void TerminalService::BtnMsgSendClick() {}
void TerminalService::start() {}
void TerminalService::stop() {}
