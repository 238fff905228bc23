// The help popup: a small borderless window with the instructions, toggled from the main
// window and hidden again by a click on it or when it loses activation.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class THelpPopup : public QWidget {
    Q_OBJECT
public:
    explicit THelpPopup(QWidget* parent = nullptr);

    QPlainTextEdit* HelpText = nullptr;

    // The memo's lines, in order.
    static const QStringList& HelpLines();

    void FormClick();
    void FormDeactivate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The font of the program's texts: Tahoma 11 px where installed, else the sans-serif face.
QFont ProgramFont();
