#include "platform/x11/X11Atoms.h"

#include <iterator>

namespace kestrin {

X11Atoms::X11Atoms(Display* display) {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "_NET_WM_PING",
                         "_NET_WM_NAME",
                         "_NET_WM_ICON_NAME",
                         "UTF8_STRING",
                         "_NET_WM_PID",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_STARTUP_ID",
                         "_NET_STARTUP_INFO_BEGIN",
                         "_NET_STARTUP_INFO",
                         "_KESTRIN_TIMESTAMP"};
  Atom atoms[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False, atoms);
  wmProtocols = atoms[0];
  wmDeleteWindow = atoms[1];
  netWmPing = atoms[2];
  netWmName = atoms[3];
  netWmIconName = atoms[4];
  utf8String = atoms[5];
  netWmPid = atoms[6];
  motifWmHints = atoms[7];
  netWmWindowType = atoms[8];
  netWmWindowTypeNormal = atoms[9];
  netActiveWindow = atoms[10];
  netStartupId = atoms[11];
  netStartupInfoBegin = atoms[12];
  netStartupInfo = atoms[13];
  timestampProbe = atoms[14];
}

}  // namespace kestrin
