// TFConsulta, the program's one window.
#pragma once

#include <QMainWindow>

class TFConsulta : public QMainWindow {
    Q_OBJECT
public:
    explicit TFConsulta(QWidget* parent = nullptr);
};
