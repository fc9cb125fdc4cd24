#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ECommsError.h"

class QSerialPort;
class QSocketNotifier;

// The component's line properties, by the names the form designer gives them. Enumerators keep
// the designer's spelling (`_8`, `None`, `DtrEnable`).
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };
enum class TDtrControl { DtrDisable, DtrEnable, DtrHandshake };
enum class TRtsControl { RtsDisable, RtsEnable, RtsHandshake, RtsToggle };

// How each property reaches the line on Linux. Rows marked "none" have no POSIX counterpart and
// are kept only so the configuration reads as designed.
//
//   property                     POSIX
//   ByteSize                     c_cflag CSIZE: CS5..CS8
//   Parity                       c_cflag PARENB, PARODD, CMSPAR (Mark, Space)
//   StopBits                     c_cflag CSTOPB (_1_5 and _2 both set it: the UART sends 1.5 at 5
//   bits) ParityCheck                  c_iflag INPCK Outx_CtsFlow                 c_cflag CRTSCTS
//   (Linux ties CTS output flow to RTS input flow) Outx_DsrFlow                 none (no DSR flow
//   control in termios) DtrControl                   TIOCMBIS/TIOCMBIC TIOCM_DTR after open;
//   DtrHandshake: none DsrSensitivity               none TxContinueOnXoff             none (the tty
//   keeps sending after it sends XOFF, as True asks) Outx_XonXoffFlow             c_iflag IXON
//   Inx_XonXoffFlow              c_iflag IXOFF
//   ReplaceWhenParityError       none (PARMRK marks errors with FF 00, it does not replace)
//   IgnoreNullChar               none
//   RtsControl                   TIOCMBIS/TIOCMBIC TIOCM_RTS; RtsHandshake: CRTSCTS;
//                                RtsToggle: none
//   XonLimit, XoffLimit          none (the tty driver picks its own thresholds)
//   XonChar, XoffChar            c_cc[VSTART], c_cc[VSTOP]
//   ReplacedChar                 none
//   Read*Timeout*                none: input is read when the descriptor signals it (VMIN 0,
//                                VTIME 0, non-blocking), never by a timed read
//   WriteTotalTimeout*           none: writes are queued and never block
//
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
// Everything runs on the thread that owns the object (the GUI thread); nothing here blocks it.
//
// Contract:
// - Open(): resolves CommName to an absolute device path, follows symlinks to the device itself,
//   and opens it exclusively with the line settings above and BaudRate. Opening an open port
//   closes it first. Throws ECommsError and leaves the port closed on failure:
//     "Error opening serial port"           the name maps to no device, the device is absent or
//                                           cannot be opened, or another opener (this process
//                                           or another) holds it
//     "File handle is not a comm handle "   the path is not a terminal (regular file, directory,
//                                           /dev/null, ...)
//   Each carries its kind (ECommsError::kind()): OpenFailed and NotATerminal respectively.
// - Close(): releases the port; does nothing when it is not open. Never throws.
// - Write(bytes, count): when open and count > 0, copies the bytes, hands them to the kernel at
//   once as far as it takes them, queues the rest and returns true; blocks leave whole and in
//   the order written. Otherwise returns false and drops them. Never throws, never blocks.
// - setBaudRate(): stores the rate and, when open, reprograms the open port at once; the same
//   rate again, or a rate <= 0, does nothing.
// - setCommName(), setLineSettings(): store for the next Open(); the open port is not touched.
// - portLost(): emitted once, from the event loop (never inside Write), when the open port fails
//   for good (the device hung up, the far end of a pseudo-terminal closed, a write error that
//   will not clear). The port is closed before the signal, so IsOpen() is false and later
//   writes return false; Open() may be called again.
class TComm : public QObject {
  Q_OBJECT

 public:
  // Maps a port name ("COM1") to an absolute device path, or an empty string when the name is
  // not one the panel may open. Without a resolver, the [ports] group of the standard settings
  // is read at each Open().
  using PortResolver = std::function<QString(const QString& commName)>;

  explicit TComm(QObject* parent = nullptr);
  ~TComm() override;
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  void setPortResolver(PortResolver resolver);

  const QString& CommName() const { return commName_; }
  void setCommName(const QString& name) { commName_ = name; }
  int BaudRate() const { return baudRate_; }
  void setBaudRate(int rate);
  const TCommLineSettings& LineSettings() const { return line_; }
  void setLineSettings(const TCommLineSettings& settings) { line_ = settings; }

  void Open();
  void Close();
  bool IsOpen() const;
  bool Write(const std::uint8_t* bytes, std::size_t count);

  // The canonical device path of the open port (symlinks resolved), empty when closed.
  QString devicePath() const;
  // The descriptor frames are written through, -1 when closed. For diagnostics and tests.
  int handle() const;

 signals:
  void portLost();

 private:
  QString resolve(const QString& commName) const;
  bool applyLineSettings();
  void drainInput();
  void onPortError(int error);
  bool writeFailsForGood();
  void markLost();
  void finishLoss(unsigned generation);

  QString commName_ = QStringLiteral("COM1");
  int baudRate_ = 9600;
  TCommLineSettings line_;
  PortResolver resolver_;

  std::unique_ptr<QSerialPort> port_;
  // Our own descriptor on the device: it holds the exclusive lock, reads and discards what the
  // camera sends and notices a hang-up. QSerialPort's descriptor only writes.
  int lineFd_ = -1;
  std::unique_ptr<QSocketNotifier> inputNotifier_;
  QString devicePath_;
  bool lost_ = false;
  int stalledWrites_ = 0;
  unsigned generation_ = 0;
};
