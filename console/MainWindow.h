// MainWindow, the program's one window (FConsulta in the operator's documentation): the
// navigation panel, the page control with the monitor, message and product pages, and the
// two service timers. It forwards its events to the terminal service and the product page,
// each through the one error guard. Its widgets are its own: tests and tools find them by
// their objectNames, which keep the operator's documentation's names.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "service/WindowPorts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::page {
class ProductPage;
}  // namespace consulta::page

namespace consulta::service {
class ActivityLog;
class TerminalService;
}  // namespace consulta::service

namespace consulta::host {
class ServiceLoop;
}  // namespace consulta::host

class QTimer;

namespace consulta::console {

class PlainTextLog;
class TerminalList;
class TerminalListPort;

class MainWindow : public QWidget,
                   private service::ServiceIndicators,
                   private service::MessageBoxes,
                   private service::MessageForm {
    Q_OBJECT
public:
    static constexpr QSize kClientSize{668, 405};

    // The pages in the page control's order, as the navigation buttons show them.
    enum class Page { Monitor, Messages, Products };
    Q_ENUM(Page)

    // Builds the window over `table`, which is open already and outlives the window.
    MainWindow(link::TerminalLink& link, catalogue::ProductTable& table, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reads the window's fonts, which the window reads itself if nobody did; any thread may
    // do other work meanwhile.
    static void loadFonts();

    // The creation handler, run once the window is built; a failing step skips the rest and
    // is shown in the error box.
    void runCreationSteps();

    // Runs `work` from the event loop, through the error guard, once the window has been
    // painted for the first time (at once if it has been), or half a second after it was
    // shown if no paint came: what the operator does not need to see the window waits behind
    // it. Nothing runs if the window goes before.
    void afterFirstPaint(std::function<void()> work);

    // Clicks "Iniciar"/"Parar" as the operator does.
    void pressStartButton();

    // What the navigation buttons do.
    void showPage(Page page);
    Page shownPage() const;

    // The monitor page's status line for the shop's record: the failure while it lasts, empty
    // (hidden) once writing resumed. A line, not a box: nothing waits for the operator.
    void showAuditTrouble(const QString& text);

    service::TerminalService& service();
    service::ActivityLog& activityLog();

    // The service timers, which have no objectName, as tests see them.
    const QTimer& queryTimer() const;
    const QTimer& refreshTimer() const;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildClientArea();
    void buildPanel(QWidget& client);
    void buildPages(QWidget& client);
    QWidget* buildMonitorTab();
    QWidget* buildMessageTab();
    QWidget* buildProductTab();
    // The pages not shown at start (messages, products), which the event loop builds behind
    // the first paint, or showing one of them at once; every page exists afterwards.
    void buildRemainingPages();
    void connectHandlers();
    // Enter runs the search: the product page is shown and the focus is outside the grid.
    bool entersSearch(const QWidget& focus) const;
    // Draws the default frame on the button that Enter presses: the focused push button, else
    // "Pesquisar" while the product page is shown.
    void showDefaultButton();
    void passFirstPaint();
    void runAfterFirstPaint();

    // ServiceIndicators
    void setStartCaption(std::u16string_view caption) override;
    void setMonitorCaptionColour(service::Rgb colour) override;
    void setMessagesEnabled(bool enabled) override;
    // MessageBoxes
    void showMessage(std::u16string_view text) override;
    // MessageForm
    std::u16string line1() const override;
    std::u16string line2() const override;
    std::u16string displayTimeText() const override;
    void buildMessagePageForReading() const;

    link::TerminalLink& link_;
    catalogue::ProductTable& table_;

    // The widgets the window works with after building them, all Qt children of the window;
    // the rest are built and left to Qt. The comments give their objectNames.
    QPushButton* monitorButton_ = nullptr;      // BtnMonitora
    QPushButton* messagesButton_ = nullptr;     // BtnMensagens
    QPushButton* productsButton_ = nullptr;     // BtnProdutos
    TerminalList* terminalList_ = nullptr;      // ListTerms
    QStackedWidget* pages_ = nullptr;           // PC
    QPlainTextEdit* activityBox_ = nullptr;     // MemoRecv
    QPushButton* startStopButton_ = nullptr;    // BtnIniciar
    QPushButton* clearLogButton_ = nullptr;     // BtnLimparMemo
    QLabel* auditStatusLine_ = nullptr;         // AuditStatusLine (ours)
    QLineEdit* line1Edit_ = nullptr;            // EdtLine1
    QLineEdit* line2Edit_ = nullptr;            // EdtLine2
    QLineEdit* displayTimeEdit_ = nullptr;      // EdtTimeEx
    QPushButton* sendMessageButton_ = nullptr;  // BtnMsgSend
    page::ProductPage* productPage_ = nullptr;  // ProductPage, on TabProdutos
    QPushButton* defaultButton_ = nullptr;      // the one drawn as the default, if any
    QWidget* navigationPanel_ = nullptr;        // Panel1
    QMetaObject::Connection focusWatch_;
    bool pastFirstPaint_ = false;
    std::vector<std::function<void()>> afterFirstPaint_;

    std::unique_ptr<PlainTextLog> logDocument_;
    std::unique_ptr<TerminalListPort> terminalPort_;
    // The timers Timer100ms and Timer3Seg, the activity log and the service.
    std::unique_ptr<host::ServiceLoop> serviceLoop_;
};

}  // namespace consulta::console
