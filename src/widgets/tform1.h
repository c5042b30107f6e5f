#pragma once
// The console's one window. It owns every input of every command as a named control; each
// command button's handler reads the controls at the press and sends one command.

#include "flows/firmwareflow.h"
#include "flows/passwordflow.h"
#include "flows/windowclosing.h"
#include "history/historyreporter.h"
#include "history/traffichistory.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "widgets/flowcontrols.h"
#include "widgets/inputhold.h"
#include "widgets/lineeditholder.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace Ui {
class AvanzadasPage;
class GeneralPage;
class TForm1Frame;
} // namespace Ui

namespace fiscal {

class FlashDialog;
class MessageReporter;
class Pause;
class SequenceWindow;
class TrafficLog;
class TrafficWindow;

class TForm1 final : public QWidget {
    Q_OBJECT

public:
    // Today's date and time; the program passes the system clock.
    using Clock = std::function<QDateTime()>;

    // The reporter shows the message and error boxes, the pause holds the thread after each
    // send; both outlive the window. The window is built with the page it opens on,
    // "Comunicacion"; "General" and "Avanzadas" come on first need (their tab shown, a press,
    // a handler reading their controls) and just after the window's first paint at the latest.
    TForm1(MessageReporter &reporter, Pause &pause, Clock clock, QWidget *parent = nullptr);
    ~TForm1() override;

    // True once all three pages are built and their handlers wired.
    bool pagesBuilt() const;
    // Builds "General" and "Avanzadas" now, if they are not built yet.
    void buildPages();

    TrafficHistory &trafficHistory() { return m_history; }
    // The history window once it has been opened, else null.
    TrafficWindow *trafficWindow() { return m_historyWindow.get(); }

    // Opens "Historial del tráfico" (Ctrl+H, or the menu of "Enviado" and "Recibido"); while
    // a handler is still running, a waiting flow among them, it keeps the focus.
    void showTrafficHistory();

    // Opens "Secuencias" (Ctrl+Shift+E, the menu of "Enviado" and "Recibido", or the history
    // window), the same way.
    void showSequences();
    // The sequences window once it has been opened, else null.
    SequenceWindow *sequenceWindow() { return m_sequenceWindow.get(); }

    // True once the window has been closed: a handler waiting for a reply stops at once so
    // that the program ends.
    bool isClosing() const { return m_closing.isClosing(); }

    // For tests: the port and the link to look at, the flows to shorten their time-outs.
    const SerialLink &serialLink() const { return m_serial; }
    const PrinterLink &printerLink() const { return m_link; }
    PasswordFlow &passwordFlow() { return m_passwordFlow; }
    FirmwareFlow &firmwareFlow() { return m_firmwareFlow; }

    // Runs a handler so that an error it throws ends that handler only and reaches the
    // error box; every control keeps what it holds.
    void runGuarded(const std::function<void()> &handler);

    // Start-up and the timer.
    void FormCreate();
    void ShowVersion();
    void Timer1Timer();

    // The window's own small handlers.
    void abrepuertoClick();
    void Button2Click();
    void numeroDblClick();
    void t1Change(QLineEdit *sender);
    void can1Click(QPushButton *sender);

    // Fiscal and non-fiscal documents.
    void btabrefiscalClick();
    void DevolucionClick();
    void btrenglonClick();
    void DevClick();
    void vengClick();
    void devgClick();
    void venrClick();
    void devrClick();
    void venaClick();
    void devaClick();
    void Button32Click();
    void Button31Click();
    void TfiscalClick();
    void Button21Click();
    void Button14Click();
    void PagoClick();
    void CancelaDocClick();
    void DescuentoClick();
    void Descuento2Click();
    void PromocionClick();
    void bttotalClick();
    void bttotaligtfClick();
    void parcialClick();
    void cierrePigtfClick();
    void Button25Click();
    void toteconomicoClick();
    void BarraClick();
    void AbreNFClick();
    void LineaNFClick();
    void CierraNFClick();

    // Reports, queries and printer services.
    void btrepzClick();
    void btrepxClick();
    void repMemNFClick();
    void RepMemoriaNumeroClick();
    void Button15Click();
    void estatusClick();
    void BtSerialClick();
    void LeerelojClick();
    void btcambiofechaClick();
    void btactualClick();
    void CortarClick();
    void GavetaClick();
    void Button1Click();
    void Button23Click();
    void Button24Click();
    void Button5Click();
    void btresetClick();
    void intsClick();
    void intrClick();
    void intqClick();
    void LogoClick();
    void Display471Click();

    // Cheques, endorsements and the slip station.
    void ChequeClick();
    void Cheque2Click();
    void btendosoClick();
    void SlipONClick();
    void SLIPOFFClick();
    void VolteaClick();

    // Configuration.
    void cambiatasaClick();
    void Button33Click();
    void FiscalizaClick();
    void Button3Click();
    void Button4Click();
    void Button8Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button16Click();
    void Button17Click();
    void Button18Click();
    void Button19Click();
    void Button26Click();
    void Button27Click();
    void Button28Click();
    void Button29Click();
    void Button30Click();

    // The printer's network module.
    void Button37Click();
    void Button36Click();
    void Button34Click();
    void Button20Click();
    void Button35Click();
    void Button7Click();
    void Button40Click();
    void Button41Click();
    void Button6Click();
    void Button39Click();
    void Button42Click();
    void Button43Click();
    void Button45Click();
    void setantenaClick();
    void Button44Click();

    // The two flows: the communication password and the network module's firmware.
    void Button38Click();
    void Button9Click();
    void Button46Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Wiring {
        QPushButton *button;
        void (TForm1::*handler)();
    };

    // The pages not shown first, built at the first call.
    Ui::GeneralPage &general();
    Ui::AvanzadasPage &avanzadas();
    // Each part's controls set up and its buttons wired: the frame with the window, a page
    // once it is built (for "General", FormCreate too).
    void setUpFrame();
    void setUpGeneral(Ui::GeneralPage &page);
    void setUpAvanzadas(Ui::AvanzadasPage &page);
    void wire(std::initializer_list<Wiring> wirings);
    // Opens the port named by the number "numero" shows: "Abrir Puerto" and the firmware
    // flow's port cycle.
    void openPortAsShown();
    void setUpHistory();
    // The bar at the bottom that says whether the port is open, and on which device.
    void setUpStatusBar();
    // Past the size it opens at, the window's content keeps that size, centred: its rows of
    // buttons and fields stay together instead of parting to the window's edges. Again once a
    // page is built, whose controls may need more than that.
    void keepContentTogether();
    void showPortStatus();
    // The flashing dialog, made at the first flashing.
    FlashingView &flashingView();
    // The reset and the "INT" strings: written as they are, without a frame. True when all
    // were written; what was not is recorded as not sent and reported. The last maskLength
    // bytes are a secret (a sequence's "sin trama" step): every record masks them.
    bool writeUnframed(const QByteArray &bytes, qsizetype maskLength = 0);
    // The traffic log of the settings' [log] directory, when it is set.
    void setUpLog();
    // A sequence's "flujo=clave": the rest of "Obtener PASS" on the reply in "Recibido".
    QString fetchPasswordFromReply(QByteArray &password);
    // True, and the operator told in the status bar, while a sequence runs: the main window's
    // presses would cut into its steps.
    bool sequenceRunRefuses(const QString &caption);

    // Recorded from the start; the reporter, the port and the link below feed it.
    TrafficHistory m_history;
    // Written as it happens when the settings ask for it; passes everything on to m_history.
    std::unique_ptr<TrafficLog> m_log;
    HistoryReporter m_historyReporter;
    MessageReporter &m_reporter;
    Pause &m_pause;
    Clock m_clock;
    // The frame and "Comunicacion", named as the designer names it, so that handlers read
    // ui->control (general().control and avanzadas().control for the other pages).
    const std::unique_ptr<Ui::TForm1Frame> ui;
    SerialLink m_serial;
    LineEditHolder m_edenvio;
    LineEditHolder m_respuesta;
    PrinterLink m_link;
    QTimer *const m_timer1 = new QTimer(this);
    QLineEdit *m_numeroEdit = nullptr;
    QLabel *m_portStatus = nullptr;
    QStatusBar *m_statusBar = nullptr;
    // The size the window opens at (the designer's), which its content keeps when enlarged.
    QSize m_naturalSize;
    WindowClosing m_closing;
    QuestionBox m_question{*this};
    StatusBarNotice m_waiting{*this};
    PasswordFlow m_passwordFlow{{m_link, m_reporter, m_closing, applicationInputHold(),
                                 [this](const QString &text) { m_history.recordService(text); },
                                 &m_waiting}};
    FirmwareFlow m_firmwareFlow{{m_link, m_serial, m_reporter, m_pause,
                                 [this] { openPortAsShown(); }, m_closing, applicationInputHold(),
                                 m_question, [this]() -> FlashingView & { return flashingView(); },
                                 &m_waiting}};
    QPointer<FlashDialog> m_flashDialog;
    std::unique_ptr<TrafficWindow> m_historyWindow;
    std::unique_ptr<SequenceWindow> m_sequenceWindow;
};

} // namespace fiscal
