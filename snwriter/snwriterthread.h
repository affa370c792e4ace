#pragma once

#include "snwriter/snedition.h"
#include "snwriter/snwritersettings.h"
#include "writer/writerthread.h"

#include <QPointer>

class QLineEdit;

namespace snwriter {

class SnPool;

// The serial-number writers' worker thread (writer/writerthread.h): one serial number per
// handset, in the factory sector alone, at the edition's place. A manual run writes the
// number typed into the input line; a list run takes the numbers of the pool. Every number
// is recorded in the pool's history right before the first byte of it goes out (and a
// listed one shown when a run is stopped while it waits for its handset).
class QWIMEIThread : public WriterThread
{
    Q_OBJECT

public:
    explicit QWIMEIThread(const SnEdition &edition, QObject *parent = nullptr);
    ~QWIMEIThread() override;

    // The link form of the edition's writer.
    static LinkVariant linkVariant(const SnEdition &edition);
    // The edition's status texts.
    static WriterTexts texts(const SnEdition &edition);

    // Stores the widgets (not owned) and connects the signals to them. GUI thread.
    void setup(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton, QLineEdit *input,
               QLineEdit *written, QLineEdit *readBack, QObject *picture, QTextEdit *statusText);
    void init(const SnWriterSettings &settings = snWriterSettings) { WriterThread::init(settings); }

    // The pool the list runs take from; its history records every number written.
    void setPool(SnPool *pool) { m_pool = pool; }

    // Starts a run: manual with the typed number, or from the pool, as the settings say,
    // with the serial-number length in force.
    bool startRun(const QString &typed, const SnWriterSettings &settings = snWriterSettings,
                  int length = snLength);

    const SnEdition &edition() const { return m_edition; }

signals:
    void setNextSN(const QString &text);
    void setWrittedSN(const QString &text);
    void setReadSN(const QString &text);
    void setFirstFocus();

public slots:
    // Takes the input line's text and starts a run.
    void startWriteIMEI();

protected:
    void showEntry(Lines lines, const QStringList &texts) override;
    void focusInput(int line) override;

private:
    const SnEdition &m_edition;
    SnPool *m_pool = nullptr;
    QPointer<QLineEdit> m_input;
};

} // namespace snwriter
