// MainWindow, the program's one window (FConsulta in the operator's documentation): the
// navigation panel, the page control PC with the monitor, message and product pages, and the
// two service timers. It forwards its events to the terminal service and the product page,
// each through the one error guard.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <span>

#include "ActivityLog.h"
#include "TerminalList.h"
#include "WindowPorts.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace consulta::catalogue {
class ProductFile;
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::page {
class ProductPage;
}  // namespace consulta::page

namespace consulta::service {
class TerminalService;
}  // namespace consulta::service

namespace consulta::console {

class PlainTextLog;
class IntervalTimer;

class MainWindow : public QWidget,
                   private service::ServiceIndicators,
                   private service::TerminalListView,
                   private service::MessageBoxes,
                   private service::MessageForm {
    Q_OBJECT
public:
    static constexpr QSize kClientSize{668, 405};

    // Builds the window and opens `table` from `file` (or `builtin` when there is no file).
    // Throws what the open throws; the window is then not usable.
    MainWindow(link::TerminalLink& link, catalogue::ProductTable& table, const catalogue::ProductFile& file,
               std::span<const unsigned char> builtin, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The creation handler; a failing step skips the rest and is shown in the error box.
    void FormCreate();

    void BtnMonitoraClick();
    void BtnMensagensClick();
    void BtnProdutosClick();

    service::TerminalService& service() { return *service_; }

    // The window's controls, named as the operator's documentation names them.
    QScrollArea* clientArea = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* BtnMonitora = nullptr;
    QPushButton* BtnMensagens = nullptr;
    QPushButton* BtnProdutos = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* TxtConectados = nullptr;
    TerminalList* ListTerms = nullptr;
    QStackedWidget* PC = nullptr;
    QWidget* TabMonitora = nullptr;
    QLabel* StaticText2 = nullptr;
    QPlainTextEdit* MemoRecv = nullptr;
    QPushButton* BtnIniciar = nullptr;
    QPushButton* BtnLimparMemo = nullptr;
    QWidget* TabMensagens = nullptr;
    QGroupBox* GrpIMsg = nullptr;
    QLabel* LabLine1 = nullptr;
    QLabel* LabLine2 = nullptr;
    QLabel* LabTimeEx = nullptr;
    QLineEdit* EdtLine1 = nullptr;
    QLineEdit* EdtLine2 = nullptr;
    QLineEdit* EdtTimeEx = nullptr;
    QPushButton* BtnMsgSend = nullptr;
    QWidget* TabProdutos = nullptr;
    page::ProductPage* productPage = nullptr;
    QTimer* Timer100ms = nullptr;
    QTimer* Timer3Seg = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel(QWidget& client);
    void buildPages(QWidget& client);
    void buildMonitorPage();
    void buildMessagePage();
    void buildProductPage();
    void connectHandlers();
    // Enter runs the search: the product page is shown and the focus is outside the grid.
    bool entersSearch(const QWidget& focus) const;

    // ServiceIndicators
    std::u16string startCaption() const override;
    void setStartCaption(std::u16string_view caption) override;
    void setMonitorCaptionColour(service::Rgb colour) override;
    void setMessagesEnabled(bool enabled) override;
    // TerminalListView
    void clear() override;
    void append(std::u16string_view entry) override;
    int selectedPosition() const override;
    void setSelectedPosition(int position) override;
    std::u16string entryText(int position) const override;
    // MessageBoxes
    void showMessage(std::u16string_view text) override;
    // MessageForm
    std::u16string line1() const override;
    std::u16string line2() const override;
    std::u16string displayTimeText() const override;

    link::TerminalLink& link_;
    catalogue::ProductTable& table_;
    std::unique_ptr<PlainTextLog> logDocument_;
    std::unique_ptr<service::ActivityLog> log_;
    std::unique_ptr<IntervalTimer> queryInterval_;
    std::unique_ptr<IntervalTimer> refreshInterval_;
    std::unique_ptr<service::TerminalService> service_;
};

// The program-wide reference to the one window, set before its controls are built.
extern MainWindow* FConsulta;

}  // namespace consulta::console
