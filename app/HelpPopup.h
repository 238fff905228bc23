// The help popup: a small borderless window with the instructions, toggled from the main
// window and hidden again by a click on it or anywhere in the main window.
#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>

class QPlainTextEdit;

class THelpPopup : public QWidget {
    Q_OBJECT
public:
    explicit THelpPopup(QWidget* parent = nullptr);
    ~THelpPopup() override;

    QPlainTextEdit* HelpText = nullptr;

    // The program's own lines, in order; the first names the release.
    static const QStringList& HelpLines();
    // The lines a disc's popup shows: the disc's own help text when it gives one, else the
    // program's lines with the disc's title, when it has one, in place of the first.
    static QStringList HelpLinesFor(const std::optional<std::string>& help,
                                    const std::string& title);

    // The main window the popup serves: keys typed on the popup go to it, and a press of a mouse
    // button anywhere in it hides the popup, the press going on to do what it does.
    void SetOwner(QWidget* owner);
    // Shows the lines, the popup sized so that each one fits whole in the program's font.
    void SetLines(const QStringList& lines);

    void FormClick();
    void FormDeactivate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool InOwner(QObject* object) const;

    QWidget* Owner = nullptr;
};

// The font of the program's texts: Tahoma 11 px where installed, else the sans-serif face.
QFont ProgramFont();
