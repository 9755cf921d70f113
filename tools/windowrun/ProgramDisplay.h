#pragma once
// The built program as a user starts it, on an X server of its own (Xvfb,
// no window manager): starting a process, waiting for its top-level window
// to be shown and to take the keyboard focus, and keys as the keyboard gives
// them through the server's XTEST extension. The waits block on the X
// connection and on the process's end, never on a clock, with a hang guard.
// Used by the program's test (tests/ui/Program_test.cpp) and by
// window_vs_engine.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// Last: the X headers define words such as None that the others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace programdisplay {

// A hang guard, not a measure: a program that neither shows its window nor
// ends is given up on after this long.
constexpr int HANG_GUARD_MS = 120000;

// Starts args[0] (searched on the PATH of env) with the environment env in
// the folder cwd (null: this one); its standard input and output go to
// /dev/null (but keepFd stays open), its standard error too when quiet.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const char* cwd,
                   int keepFd = -1, bool quiet = false) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  if (keepFd != 1) dup2(null, 1);
  if (quiet) dup2(null, 2);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

// A descriptor that becomes readable when the process has ended.
inline int ProcessEndFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// True when the process has ended, waiting up to timeoutMs for it.
inline bool HasEnded(int endFd, int timeoutMs = 0) {
  pollfd fd = {endFd, POLLIN, 0};
  return poll(&fd, 1, timeoutMs) > 0;
}

// An X server of its own, so that no other window is in the way of the keys.
struct PrivateDisplay {
  pid_t server = -1;
  std::string name;
  Display* display = nullptr;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   {"PATH=/usr/bin:/bin"}, nullptr, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    name = ":" + number;
    display = XOpenDisplay(name.c_str());
    // A window that goes away between a look-up and a request gives a
    // BadWindow error, which must not end the caller.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return display != nullptr;
  }
  ~PrivateDisplay() {
    if (display != nullptr) XCloseDisplay(display);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  // The top-level windows that have a title (beginning with prefix unless
  // prefix is null) and, when shownOnly, are shown (mapped and viewable).
  std::vector<Window> TopWindows(const char* prefix, bool shownOnly) {
    std::vector<Window> found;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
      char* title = nullptr;
      if (XFetchName(display, children[i], &title) == 0 || title == nullptr) continue;
      XWindowAttributes attributes;
      if ((prefix == nullptr || strncmp(title, prefix, strlen(prefix)) == 0) &&
          (!shownOnly ||
           (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)))
        found.push_back(children[i]);
      XFree(title);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The top-level window whose title begins with prefix, or 0.
  Window FindWindow(const char* prefix) {
    const std::vector<Window> found = TopWindows(prefix, false);
    return found.empty() ? 0 : found.front();
  }

  // Presses the keys in order and releases them in reverse order, as the
  // keyboard gives them (a modifier first: {XK_Alt_L, XK_s}), to the window,
  // which gets the focus. False without the XTEST library.
  bool PressKeys(Window window, const std::vector<KeySym>& symbols) {
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    static void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    auto fake = xtest ? reinterpret_cast<FakeKey>(dlsym(xtest, "XTestFakeKeyEvent")) : nullptr;
    if (fake == nullptr) return false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (KeySym s : symbols) fake(display, XKeysymToKeycode(display, s), True, 0);
    for (auto s = symbols.rbegin(); s != symbols.rend(); ++s) fake(display, XKeysymToKeycode(display, *s), False, 0);
    XFlush(display);
    XSync(display, False);
    return true;
  }
  bool PressKey(Window window, KeySym symbol) { return PressKeys(window, {symbol}); }
};

// Blocks until the X connection has an event or the process has ended;
// false when neither comes within the hang guard.
inline bool AwaitXOrEnd(Display* display, int endFd) {
  if (XPending(display) > 0) return true;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {endFd, POLLIN, 0}};
  return poll(fds, 2, HANG_GUARD_MS) > 0;
}

// Waits for the window whose title begins with prefix to be shown (mapped
// and viewable): on every creation, map and title change the top-level
// windows are looked at again. 0 when the program ended first.
inline Window AwaitShownWindow(PrivateDisplay& x, const char* prefix, int endFd) {
  const Window root = DefaultRootWindow(x.display);
  XSelectInput(x.display, root, SubstructureNotifyMask);
  XSync(x.display, False);
  for (;;) {
    const std::vector<Window> shown = x.TopWindows(prefix, true);
    if (!shown.empty()) return shown.front();
    if (HasEnded(endFd) || !AwaitXOrEnd(x.display, endFd)) return 0;
    while (XPending(x.display) > 0) {
      XEvent event;
      XNextEvent(x.display, &event);
      // A title set after the creation of its window is a property change.
      if (event.type == CreateNotify) XSelectInput(x.display, event.xcreatewindow.window, PropertyChangeMask);
    }
  }
}

// Gives the window the keyboard focus and waits until the server has moved
// it there, so that the key that follows reaches the program's window.
inline bool AwaitFocus(PrivateDisplay& x, Window window, int endFd) {
  XSelectInput(x.display, window, FocusChangeMask);
  XSetInputFocus(x.display, window, RevertToParent, CurrentTime);
  XSync(x.display, False);
  for (;;) {
    while (XPending(x.display) > 0) {
      XEvent event;
      XNextEvent(x.display, &event);
      if (event.type == FocusIn && event.xfocus.window == window) return true;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    if (focus == window) return true;
    if (HasEnded(endFd) || !AwaitXOrEnd(x.display, endFd)) return false;
  }
}

}  // namespace programdisplay
