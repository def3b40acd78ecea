#pragma once
// Watches for modal windows while a test drives the dialog: records every message box (caption
// and text) and every modal dialog (caption), and dismisses them, so nothing blocks.

#include <QApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class ModalWatcher {
public:
    struct Seen {
        std::string caption;
        std::string text; // empty for a dialog that is not a message box
    };

    ModalWatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // What to do with a modal dialog that is not a message box; default: press its OK.
    std::function<void(QDialog*)> onDialog;
    // How a Yes/No question is answered: IDYES or IDNO (the default).
    void AnswerQuestions(int answer) { m_yes = answer == 6; }

    std::vector<Seen> TakeSeen()
    {
        std::vector<Seen> out;
        out.swap(m_seen);
        return out;
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handling) return;
        m_handling = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_seen.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            if (box->button(QMessageBox::Yes))
                box->button(m_yes ? QMessageBox::Yes : QMessageBox::No)->click();
            else
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            m_seen.push_back({dialog->windowTitle().toStdString(), {}});
            if (onDialog) {
                onDialog(dialog);
            } else {
                // Press its OK button the way a user would, else end it.
                QPushButton* ok = nullptr;
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == "OK") ok = b;
                ok ? ok->click() : dialog->done(QDialog::Accepted);
            }
        }
        m_handling = nullptr;
    }

    QTimer m_timer;
    QWidget* m_handling = nullptr;
    bool m_yes = false;
    std::vector<Seen> m_seen;
};

// Processes events until `done()` holds or `limitMs` passed; returns done().
template <typename F>
bool ProcessEventsUntil(F done, int limitMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
