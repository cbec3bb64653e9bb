/*
 * Forwards each call to a process-wide flag kept by the upload or the surface.
 */
#include "platform/x11/X11TestSeams.h"

#include "platform/x11/X11Surface.h"
#include "platform/x11/X11Upload.h"

namespace kestrin {

void AllowX11SharedMemory(bool allowed) { X11Upload::AllowSharedMemory(allowed); }

bool LastX11WindowUsesSharedMemory() { return X11Surface::LastCreatedUsesSharedMemory(); }

}  // namespace kestrin
