#pragma once

// An X server of the benchmark's own (Xvfb), and the top-level windows it maps, read from the
// server's events as they come.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Common.h"

namespace desktop {

class XServer {
 public:
  explicit XServer(const std::string& logPath) {
    int fds[2];
    if (::pipe(fds) != 0) {
      fail("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + 20s;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) {
          break;
        }
        number.append(c, static_cast<std::size_t>(n));
      }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      fail("Xvfb did not start (see " + logPath + ")");
    }
    // Appended, not ":" + a temporary: GCC 12 at -O3 warns (-Wrestrict, a false positive) on a
    // literal put before a temporary string.
    std::string name(1, ':');
    name.append(number, 0, number.find('\n'));
    name_ = std::move(name);
  }
  ~XServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Top-level windows as the server maps and unmaps them, by title.
class WindowWatch {
 public:
  explicit WindowWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr) {
      fail("cannot open display " + display);
    }
    // A window may be gone by the time its map event is read (a box the program opens and
    // closes at once); asking its title then is no failure of the run.
    XSetErrorHandler([](Display*, XErrorEvent* error) {
      if (error->error_code != BadWindow) {
        std::fprintf(stderr, "desktop_bench: X error %d\n", error->error_code);
      }
      return 0;
    });
    root_ = DefaultRootWindow(dpy_);
    netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~WindowWatch() { XCloseDisplay(dpy_); }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  struct Seen {
    Window window;
    Clock::time_point at;
  };

  // The first mapping of a window titled `title` since the last forget(); nothing by the deadline.
  std::optional<Seen> waitMapped(const std::string& title, Clock::time_point deadline) {
    return waitFor(deadline, [&] { return find(mapped_, title); });
  }

  // The unmapping (or destruction) of `window`.
  std::optional<Clock::time_point> waitGone(Window window, Clock::time_point deadline) {
    const auto seen = waitFor(deadline, [&]() -> std::optional<Seen> {
      const auto it = gone_.find(window);
      if (it == gone_.end()) {
        return std::nullopt;
      }
      return Seen{window, it->second};
    });
    return seen ? std::optional(seen->at) : std::nullopt;
  }

  void forget() {
    pump(Clock::now());
    mapped_.clear();
    gone_.clear();
    titles_.clear();
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, window, root_, 0, 0, &x, &y, &child);
    return {x, y};
  }

  // Reads what the server sends until the deadline.
  void pumpUntil(Clock::time_point deadline) {
    do {
      pump(deadline);
    } while (Clock::now() < deadline);
  }

  // Reads what the server has sent; returns at the deadline or once something came.
  void pump(Clock::time_point deadline) {
    XFlush(dpy_);
    if (XPending(dpy_) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    }
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      const Clock::time_point at = Clock::now();
      switch (ev.type) {
        case CreateNotify:
          XSelectInput(dpy_, ev.xcreatewindow.window, PropertyChangeMask);
          break;
        case MapNotify:
          mapped_[ev.xmap.window] = at;
          titles_[ev.xmap.window] = title(ev.xmap.window);
          break;
        case PropertyNotify:
          // A title set after the mapping counts from when it was set.
          if (mapped_.count(ev.xproperty.window) != 0 &&
              (ev.xproperty.atom == XA_WM_NAME || ev.xproperty.atom == netWmName_)) {
            titles_[ev.xproperty.window] = title(ev.xproperty.window);
            mapped_[ev.xproperty.window] = at;
          }
          break;
        case UnmapNotify:
          gone_.emplace(ev.xunmap.window, at);
          break;
        case DestroyNotify:
          gone_.emplace(ev.xdestroywindow.window, at);
          break;
        default:
          break;
      }
    }
  }

 private:
  template <typename Found>
  auto waitFor(Clock::time_point deadline, Found found) -> decltype(found()) {
    for (;;) {
      if (auto seen = found()) {
        return seen;
      }
      if (Clock::now() >= deadline) {
        return std::nullopt;
      }
      pump(deadline);
    }
  }

  std::optional<Seen> find(const std::map<Window, Clock::time_point>& in, const std::string& t) {
    for (const auto& [window, at] : in) {
      if (titles_[window] == t) {
        return Seen{window, at};
      }
    }
    return std::nullopt;
  }

  std::string property(Window window, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy_, window, name, 0, 256, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 8) {
        out.assign(reinterpret_cast<const char*>(data), count);
      }
      XFree(data);
    }
    return out;
  }

  std::string title(Window window) {
    std::string t = property(window, netWmName_);
    return t.empty() ? property(window, XA_WM_NAME) : t;
  }

  Display* dpy_ = nullptr;
  Window root_ = 0;
  Atom netWmName_ = 0;
  std::map<Window, Clock::time_point> mapped_;
  std::map<Window, Clock::time_point> gone_;
  std::map<Window, std::string> titles_;
};

}  // namespace desktop
