// The channels of the device kinds the device layer delivers itself, for
// output/device.cpp.
#pragma once

#include <memory>

#include "core/slice.h"
#include "core/status.h"
#include "output/device.h"

namespace tessaly {

// A file or device path through the stream layer: device.name. A plain file
// (`plain`) is deleted first unless its extension is "log" or "out"; every
// file is then written at its end, so that a device path (/dev/usb/lp0), a
// log and a printer's capture file take the bytes in order.
Status OpenFileChannel(Device& device, bool plain, std::unique_ptr<DeviceChannel>* channel);
// A temporary file in the TEMP folder, shown when finished.
Status OpenScreenChannel(Device& device, std::unique_ptr<DeviceChannel>* channel);
// The serial port of `spec` ("COM1:9600,N,8,1").
Status OpenSerialChannel(Device& device, Slice spec, std::unique_ptr<DeviceChannel>* channel);
// A raw job on print queue `queue`; with `or_default`, when no queue of that
// name exists the default queue takes it (141 when there is none).
Status OpenQueueChannel(Device& device, Slice queue, bool or_default,
                        std::unique_ptr<DeviceChannel>* channel);
// The opener installed for `kind` (kDevPdf, kDevDesktopPrint); 148 naming
// the device when none is.
Status OpenInstalledChannel(Device& device, uint8_t kind, std::unique_ptr<DeviceChannel>* channel);
// Whether the print service has a queue of that name.
bool IsPrintQueue(Slice name);

}  // namespace tessaly
