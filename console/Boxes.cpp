#include "console/Boxes.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "console/ErrorText.h"

namespace consulta::console::boxes {

namespace {

// A box that opens in the middle of its owner's screen, not over the owner, which still
// holds it and stays beneath it.
class ScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // lays the box out: its size is final from here
        const QWidget* owner = parentWidget();
        const QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
        if (event->spontaneous() || screen == nullptr) {
            return;
        }
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
};

OpenedHook& openedHook() {
    static OpenedHook hook;
    return hook;
}

int exec(Kind kind, QMessageBox& box) {
    if (openedHook()) {
        // Queued, so the hook runs inside the box's own loop, as an operator would see it.
        QTimer::singleShot(0, &box, [kind, &box] {
            if (openedHook()) {
                openedHook()(kind, box);
            }
        });
    }
    return box.exec();
}

// The box or window the operator works in; when the program is not the active application
// (a tick failed while the operator was elsewhere), the main window, so the box still opens
// centred over it rather than unowned somewhere behind other windows.
QWidget* errorOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

QString applicationTitle() {
    return QString();
}

void setOpenedHook(OpenedHook hook) {
    openedHook() = std::move(hook);
}

void showMessage(QWidget* owner, const QString& text) {
    ScreenCentredBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, owner);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    exec(Kind::Message, box);
}

void showError(const QString& message, const OpenBoxTracker& track) {
    QWidget* owner = errorOwner();
    ScreenCentredBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message), QMessageBox::Ok,
                         owner);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (track) {
        track(&box);
    }
    exec(Kind::Error, box);
    if (track) {
        track(nullptr);
    }
}

void setRepeatCount(QMessageBox& box, std::uint64_t repeats) {
    if (repeats == 0) {
        box.setInformativeText(QString());
        return;
    }
    const QString errors = repeats == 1 ? QStringLiteral("erro") : QStringLiteral("erros");
    box.setInformativeText(
        QStringLiteral("Mais %1 %2 desde que esta caixa foi aberta.").arg(QString::number(repeats), errors));
}

bool confirm(QWidget* owner, const QString& caption, const QString& text) {
    ScreenCentredBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    exec(Kind::Confirm, box);
    // The press alone answers: the box's result is set also when it ends otherwise, as when
    // the program is told to end while it is open.
    return box.clickedButton() == box.button(QMessageBox::Ok);
}

void showFatal(const QString& text) {
    ScreenCentredBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    exec(Kind::Fatal, box);
}

}  // namespace consulta::console::boxes
