// The console's standard device set: owns the canonical registration order.
#include "runtime/devices/device_set.h"

#include "runtime/audio/spu.h"
#include "runtime/core/device.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"

void psx_device_set_install() {
  // Clearing first means a repeated call rebuilds the same table instead of adding to it.
  psx_device_unregister_all();
  sio_device_register();
  cdrom_device_register();
  // Stepped after the CD-ROM, so a sector that falls due is in the ring before the DMA step runs.
  dma_device_register();
  timers_device_register();
  mdec_device_register();
  gpu_device_register();
  spu_device_register();
}
