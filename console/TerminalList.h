// ListTerms, the connected-terminal list: a list box whose type-ahead selects the first entry
// that begins with the characters typed so far, and whose Backspace takes the last typed
// character back. A click beside the selected entry keeps it selected. Every other key and
// the mouse behave as in any list.
#pragma once

#include <QListWidget>
#include <QString>
#include <chrono>
#include <functional>

namespace consulta::console {

class TerminalList : public QListWidget {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // A pause this long between two keys starts a new prefix.
    static constexpr std::chrono::milliseconds kPrefixPause{500};

    explicit TerminalList(QWidget* parent = nullptr);

    // Tests move time by hand; by default the steady clock.
    void setClock(Clock clock);

    // The characters typed so far, as the next key will see them.
    const QString& typedPrefix() const { return typed_; }

    // Adds `search` to the typed prefix and selects the first matching entry, if any.
    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Forgets the prefix when the pause since the last key was long enough; notes this key.
    void notePress();
    void backspace();
    void selectFirstMatch();

    Clock clock_;
    QString typed_;
    std::chrono::milliseconds lastPress_{0};
    bool pressedBefore_ = false;
};

}  // namespace consulta::console
