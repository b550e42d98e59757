/*
 * Sets only the main window's starting size; it stays resizable.
 */
#include "UConsulta.h"

TFConsulta::TFConsulta(QWidget* parent) : QMainWindow(parent) { resize(684, 443); }
