#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "serial/CommLine.h"
#include "serial/CommTrace.h"
#include "serial/ECommsError.h"
#include "serial/PortAddress.h"

class QFileSystemWatcher;

// The component's line properties, by the names the form designer gives them. Enumerators keep
// the designer's spelling (`_8`, `None`, `DtrEnable`).
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };
enum class TDtrControl { DtrDisable, DtrEnable, DtrHandshake };
enum class TRtsControl { RtsDisable, RtsEnable, RtsHandshake, RtsToggle };

// How each property reaches the line on Linux. Rows marked "none" have no POSIX counterpart and
// are kept only so the configuration reads as designed. LineShape works the rules out once for
// the device and for an RFC 2217 server alike.
// clang-format off
//
//   property                 POSIX
//   ByteSize                 c_cflag CSIZE: CS5..CS8
//   Parity                   c_cflag PARENB, PARODD, CMSPAR (Mark, Space)
//   StopBits                 c_cflag CSTOPB (_1_5 and _2 both set it: the UART sends 1.5 at 5 bits)
//   ParityCheck              c_iflag INPCK
//   Outx_CtsFlow             c_cflag CRTSCTS (Linux ties CTS output flow to RTS input flow)
//   Outx_DsrFlow             none (no DSR flow control in termios)
//   DtrControl               TIOCMBIS/TIOCMBIC TIOCM_DTR after open; DtrHandshake: none
//   DsrSensitivity           none
//   TxContinueOnXoff         none (the tty keeps sending after it sends XOFF, as True asks)
//   Outx_XonXoffFlow         c_iflag IXON
//   Inx_XonXoffFlow          c_iflag IXOFF
//   ReplaceWhenParityError   none (PARMRK marks errors with FF 00, it does not replace)
//   IgnoreNullChar           none
//   RtsControl               TIOCMBIS/TIOCMBIC TIOCM_RTS; RtsHandshake: CRTSCTS; RtsToggle: none
//   XonLimit, XoffLimit      none (the tty driver picks its own thresholds)
//   XonChar, XoffChar        c_cc[VSTART], c_cc[VSTOP]
//   ReplacedChar             none
//   Read*Timeout*            none: input is read when the descriptor signals it (VMIN 0, VTIME 0,
//                            non-blocking), never by a timed read
//   WriteTotalTimeout*       none: writes are queued and never block
//
// clang-format on
// Always, whatever the properties say: raw mode (no output processing, no canonical input, no
// echo, no signals), CLOCAL (modem lines do not gate the port), CREAD (receiver on).
struct TCommLineSettings {
  TByteSize ByteSize = TByteSize::_8;
  TParity Parity = TParity::None;
  TStopBits StopBits = TStopBits::_1;
  bool ParityCheck = false;
  bool Outx_CtsFlow = false;
  bool Outx_DsrFlow = false;
  TDtrControl DtrControl = TDtrControl::DtrEnable;
  bool DsrSensitivity = false;
  bool TxContinueOnXoff = true;
  bool Outx_XonXoffFlow = false;
  bool Inx_XonXoffFlow = false;
  bool ReplaceWhenParityError = false;
  bool IgnoreNullChar = false;
  TRtsControl RtsControl = TRtsControl::RtsEnable;
  int XonLimit = 500;
  int XoffLimit = 500;
  std::uint8_t XonChar = 0x11;
  std::uint8_t XoffChar = 0x13;
  std::uint8_t ReplacedChar = 0x00;
  int ReadIntervalTimeout = 100;
  int ReadTotalTimeoutMultiplier = 0;
  int ReadTotalTimeoutConstant = 0;
  int WriteTotalTimeoutMultiplier = 0;
  int WriteTotalTimeoutConstant = 0;

  bool operator==(const TCommLineSettings&) const = default;
};

// The serial port component: one named port, written asynchronously, input read and discarded.
// Everything runs on the thread that owns the object (the GUI thread); nothing here blocks it
// beyond the bounded drain of a close. The port's [ports] value says which kind of line it is
// (PortAddress); the kinds share one contract (CommLine), so callers never learn which it is.
//
// Contract:
// - Open(): resolves CommName to an address and opens a line there with the line settings above
//   and BaudRate. Opening an open port closes it first. A device (symlinks followed to the
//   device itself) is opened exclusively before Open() returns, or ECommsError is thrown and
//   the port left closed:
//     "Error opening serial port"           the name maps to no line, the device is absent or
//                                           cannot be opened, or another opener (this process
//                                           or another) holds it
//     "File handle is not a comm handle "   the path is not a terminal (regular file, directory,
//                                           /dev/null, ...)
//   Each carries its kind (ECommsError::kind()): OpenFailed and NotATerminal respectively.
//   A network line returns at once: IsOpen() is false until opened() is emitted, or
//   openFailed() says why it never came up. Frames written meanwhile are dropped.
// - SwitchTo(name): the port list's choice. When `name` leads to the line already open (or
//   nothing is open), as setCommName(name) then Open(). Otherwise the open line stays in use
//   until the new one is open: a device opens at once and then the old line is closed; when it
//   cannot, ECommsError is thrown and the old line and CommName stay as they were. A network
//   line replaces the old one on its opened(); on its openFailed() the old one goes on.
// - Close(): stops any recovery and releases the port; what was written leaves first, within
//   the bound CommLine gives. Does nothing when nothing is open. Never throws.
// - lineChanging(): emitted, synchronously, just before the line in use is closed or replaced
//   by Open(), SwitchTo() or Close(), or set to another rate, while it is open: frames written from
//   it still go out on that line (the stop for a camera that moved on it). Not emitted by the
//   destructor.
// - Write(bytes, count): when open and count > 0, copies the bytes, hands them to the line at
//   once as far as it takes them, queues the rest and returns true; blocks leave whole and in
//   the order written. Otherwise returns false and drops them. Never throws, never blocks.
// - setBaudRate(): stores the rate and, when open, reprograms the open port at once; the same
//   rate again, or a rate <= 0, does nothing. A new rate is a change of line: lineChanging()
//   goes first, and what is written from it leaves at the old rate (a device drains it, an
//   RFC 2217 server gets it before SET-BAUDRATE) before the new rate takes effect.
// - setCommName(), setLineSettings(): store for the next Open(); the open port is not touched.
// - portLost(): emitted once, from the event loop (never inside Write), when the open port fails
//   for good (the device hung up, the far end of a pseudo-terminal closed, a write error that
//   will not clear, a server gone). The line is released before the signal, so IsOpen() is
//   false and later writes return false. Then the port comes back by itself: a device when its
//   path appears again (the folder is watched, nothing polls), a network line on a retry after
//   retryPause(0), retryPause(1), ... Attempts that fail say nothing; the one that works emits
//   reopened(). Open() or SwitchTo() may be called meanwhile and end the recovery. A port lost
//   while another is being opened is recovered so if the other one then fails. A device that
//   Open() cannot open ("Error opening serial port": not there yet, or busy) is watched the same
//   way after the throw, and a network line opened by Open() that never came up (refused,
//   unreachable, busy) is retried so after its openFailed(); reopened() says when it has come.
//   A value that names no line (a bad URL, a relative path) is not retried; one the map gives
//   while a port is awaited (the file edited meanwhile) keeps the wait going.
// - Failures the operator is told of (a throw, openFailed(), portLost()) also leave one line on
//   standard error naming the port, its device or URL and the reason, and failureDetails()
//   gives the same for the error box's details. Quiet recovery attempts say nothing.
// - Stops owed: a stop the line took but never sent (a server that suspended the flow and was
//   then lost) goes first when that port is open again, before reopened() or opened() is
//   emitted. owesStop() is true while the line holds such a stop or one is owed so.
// - received(bytes): what the line in use received, in order (a line still opening in its place
//   hands on nothing). Lines read their input whether or not anyone is connected; only once a
//   slot is connected do they keep it to hand it on.
// - serverNotice(): a network line's server answered something other than what was asked (the
//   rate, COM-PORT-CONTROL refused); once per answer, frames still flow.
class TComm : public QObject {
  Q_OBJECT

 public:
  // Maps a port name ("COM1") to its [ports] value (a device path, tcp://..., rfc2217://...),
  // or an empty string when the name is not one the panel may open. Without a resolver, the
  // [ports] group of the standard settings is read at each Open().
  using PortResolver = std::function<QString(const QString& commName)>;
  // Makes the line for an address; makeCommLine unless a test gives its own.
  using LineFactory =
      std::function<std::unique_ptr<CommLine>(const PortAddress& address, QObject* parent)>;

  // The pause before retry `attempt` (0, 1, ...) of a lost network link: 1 s, 2 s, then 5 s.
  static std::chrono::milliseconds retryPause(int attempt);

  explicit TComm(QObject* parent = nullptr);
  ~TComm() override;
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  void setPortResolver(PortResolver resolver);
  void setLineFactory(LineFactory factory);
  // Frames and link events go there too; not owned, nullptr for none.
  void setTrace(CommTrace* trace) { trace_ = trace; }

  const QString& CommName() const { return commName_; }
  void setCommName(const QString& name) { commName_ = name; }
  int BaudRate() const { return baudRate_; }
  void setBaudRate(int rate);
  const TCommLineSettings& LineSettings() const { return lineSettings_; }
  void setLineSettings(const TCommLineSettings& settings) { lineSettings_ = settings; }

  void Open();
  void SwitchTo(const QString& commName);
  void Close();
  bool IsOpen() const;
  bool Write(const std::uint8_t* bytes, std::size_t count);

  // The canonical device path of the open port (symlinks resolved) or the server's address,
  // empty when closed.
  QString devicePath() const;
  // The descriptor of an open device, -1 otherwise. For diagnostics and tests.
  int handle() const;
  // The line in use (open or opening), nullptr when none. For tests.
  CommLine* line() const { return line_.get(); }
  // Whether the line in use reaches its cameras over a network (none open: false).
  bool networkLine() const { return line_ && line_->network(); }

  // What the last failure reported was: port, device or URL, and reason, one per line.
  const QString& failureDetails() const { return failureDetails_; }
  // A stop that was written is still to reach its camera (held by the line, or owed from a
  // line that was lost while holding it).
  bool owesStop() const;
  // SwitchTo() is waiting for a network line to open in place of the one in use: frames still go
  // to the old line (and CommName() is still its name) until opened() or openFailed().
  bool switching() const { return next_ != nullptr; }

 signals:
  void lineChanging();
  void portLost();
  // A network line came up after Open() or SwitchTo().
  void opened();
  // A network line never came up; the port that was in use before, if any, still is.
  void openFailed(CommsErrorKind kind, const QString& message);
  // A lost port came back by itself.
  void reopened();
  // The server of the line in use (or being opened) answered something the operator should
  // know, in one sentence naming the port; frames still flow.
  void serverNotice(const QString& message);
  // Bytes the line in use received from the cameras.
  void received(const QByteArray& bytes);

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  enum class Role { Current, Next };

  QString portValue(const QString& commName) const;
  PortAddress resolve(const QString& commName) const;
  std::unique_ptr<CommLine> makeLine(const PortAddress& address);
  // Opens a line for the port; a device throws when it cannot open, with the failure reported
  // when `report` says so (recovery attempts are quiet). `awaited`: a missing device is then
  // watched for, and the report says it opens by itself.
  std::unique_ptr<CommLine> startLine(const QString& commName, bool report, bool awaited = false);
  // The line's device or URL as the port's entry names it, with the device it resolved to
  // when that is another name (a /dev/serial/by-id/... link, say).
  QString placeOf(const QString& commName, const CommLine& line) const;
  void reportFailure(const QString& commName, const QString& where, const QString& what,
                     const QString& reason);
  void sendOwedStops();
  void retire(std::unique_ptr<CommLine>& line, bool drain);
  void release();
  void onOpened(CommLine* line);
  void onOpenFailed(CommLine* line, CommsErrorKind kind, const QString& message);
  void onLost(CommLine* line);
  void startRecovery(const PortAddress& address);
  void stopRecovery();
  void watchFor(const QString& path);
  void tryDeviceAgain();
  void retryNetwork();
  void recovered();
  void traceEvent(const QString& port, const QString& what);

  QString commName_ = QStringLiteral("COM1");
  int baudRate_ = 9600;
  TCommLineSettings lineSettings_;
  PortResolver resolver_;
  LineFactory factory_;
  CommTrace* trace_ = nullptr;
  bool listening_ = false;  // someone is connected to received()

  // The line in use, open or (a network line) opening.
  std::unique_ptr<CommLine> line_;
  // A network line opening in place of line_, and the name it is for.
  std::unique_ptr<CommLine> next_;
  QString nextName_;

  // Recovery of a lost line: a watch on the device's folder, or a timer for the next retry.
  std::unique_ptr<QFileSystemWatcher> watcher_;
  QTimer retryTimer_;
  int retryAttempt_ = 0;
  bool recovering_ = false;
  // line_ was lost while next_ was opening: recovery starts if next_ fails.
  bool recoverIfNextFails_ = false;

  QString failureDetails_;
  // Stops a lost line never sent, for the port named.
  std::vector<std::vector<std::uint8_t>> owedStops_;
  QString owedName_;
};
