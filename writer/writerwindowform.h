#pragma once

class QColor;
class QColorGraphicsView;
class QFont;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;

// What the writers' window forms have alike: the window's look, the three kinds of
// number lines with their labels, the status text, the status picture with Start and
// Stop, and the settings group with its summary, Setup and Password. Each writer's form
// derives from it, lays out its own number lines and calls the builders below in the
// order its widgets are made (which is also their tab order). Texts are translated in
// the context "MainWindow".
class WriterWindowForm
{
public:
    QWidget *centralwidget = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QVBoxLayout *vboxLayout = nullptr; // left part
    QVBoxLayout *vboxLayoutCfg = nullptr;

    // The kinds of lines: the number to write, the number written, the number read back.
    QLabel *labelInputImei = nullptr;
    QLabel *labelWriteImei = nullptr;
    QLabel *labelReadImei = nullptr;
    QTextEdit *textEditStatus = nullptr;
    QColorGraphicsView *graphicsViewStatus = nullptr;
    QPushButton *pushButtonStart = nullptr;
    QPushButton *pushButtonStop = nullptr;
    QGroupBox *groupBoxCfg = nullptr;
    QTextEdit *textEditCfgStatus = nullptr;
    QPushButton *pushButtonSetup = nullptr;
    QPushButton *pushButtonPassword = nullptr;

protected:
    enum class LineKind { Input, Written, Read };

    static QFont pointFont(int points, bool bold = false);
    // A number line of its kind: input lines are cyan, written lines pink and read-only,
    // read-back lines read-only and disabled.
    static QLineEdit *numberLine(QWidget *parent, const char *name, LineKind kind);

    // The window's icon, font and background; the central widget with its row layout.
    void setupWindow(QMainWindow *window);
    // The three labels of the kinds of lines (without text).
    void setupKindLabels();
    // The status text (black, in textColor) at the end of the left part.
    void setupStatusText(const QColor &textColor);
    // The status picture beside Start and Stop, at the end of the left part: row holds
    // them, buttons the two buttons.
    void setupPictureAndButtons(QHBoxLayout *&row, const char *rowName, QVBoxLayout *&buttons,
                                const char *buttonsName);
    // The settings group (not placed yet): the summary over Setup and Password in buttons.
    void setupSettingsGroup(QHBoxLayout *&buttons, const char *buttonsName);
    // The texts of Start, Stop, the settings group, Setup and Password.
    void retranslateButtons();
};
